/*
 * Implements the prefit operations. Most of them only log their call and return a scripted answer.
 * The netlist check and the carry-chain propagation do real work on the environment's atom netlist
 * and design. The netlist check walks the top netlist and each box's child netlist and reports
 * every finding on the NOLT debug channel. The propagation copies a chain member's locked location
 * to the rest of its carry chain, reading the environment through the m_env that its constructor
 * stores.
 */
#include "nolt/nolt_prefit_ops.h"

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/host_call_log.h"
#include "common/host_script.h"
#include "msg/msg_base.h"
#include "tibex/tibex_location_constraint.h"
#include "vok/vok_atom_netlist.h"
#include "wexan/wexan_design.h"
#include "wexan/wexan_env.h"

namespace {
// Answer of a recorded op: host::script::next for the op's name, with true passed as its default.
bool l_scripted(const char* name) { return host::script::next<bool>(name, true); }

void l_debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  msg_local_vdebug("NOLT", 2, format, args);
  va_end(args);
}

// Pre-order walk: fn sees a netlist before the child netlists of its box atoms, at any depth; a
// null netlist (a box without a child) is skipped.
void l_for_each_netlist(VOK_ATOM_NETLIST* netlist, const std::function<void(VOK_ATOM_NETLIST*)>& fn) {
  if (!netlist) return;
  fn(netlist);
  for (VOK_ATOM_NODE* atom : netlist->get_atom_list())
    if (atom->is_box()) l_for_each_netlist(static_cast<VOK_ATOM_BLACKBOX*>(atom)->get_child_netlist(), fn);
}
}  // namespace

// The environment is ignored; the flag only goes into the call log.
bool NOLT_RAM_LOCATION_CHECK::check_legality(WEXAN_ENV*, bool flag) {
  host::log_call("NOLT_RAM_LOCATION_CHECK::check_legality", flag);
  return l_scripted("NOLT_RAM_LOCATION_CHECK::check_legality");
}

// Defines the constructor, destructor and work of an op whose work logs its call and returns the
// scripted answer under "<NAME>::work".
#define NOLT_RECORDED_OP_BODY(NAME)                 \
  NAME::NAME(WEXAN_ENV* env) : m_env(env) {}        \
  NAME::~NAME() = default;                          \
  bool NAME::work() {                               \
    host::log_call(#NAME "::work");                 \
    return l_scripted(#NAME "::work");              \
  }

NOLT_RECORDED_OP_BODY(NOLT_GLOBAL_ASGN_OP)
NOLT_RECORDED_OP_BODY(NOLT_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP)
NOLT_RECORDED_OP_BODY(NOLT_RAM_DUP_DATA_OP)

#undef NOLT_RECORDED_OP_BODY

// ---------------------------------------------------------------------------
// Netlist check

NOLT_NETLIST_CHECK_OP::NOLT_NETLIST_CHECK_OP(WEXAN_ENV* env) : m_env(env) {}
NOLT_NETLIST_CHECK_OP::~NOLT_NETLIST_CHECK_OP() = default;

// Returns 1 when nothing was found, else 0. Every netlist is checked in full rather than stopping
// at the first finding, so the debug log lists every finding.
int NOLT_NETLIST_CHECK_OP::netlist_is_ok() {
  host::log_call("NOLT_NETLIST_CHECK_OP::netlist_is_ok");
  bool ok = true;
  // Every atom's id, over all the netlists, sorted at the end to find the
  // duplicates (a set of ids misses the caches on a large netlist).
  std::vector<std::pair<int, VOK_ATOM_NODE*>> ids;
  l_for_each_netlist(m_env->get_atom_netlist(), [&](VOK_ATOM_NETLIST* netlist) {
    std::string why;
    if (!netlist->sanity_check(&why)) {
      ok = false;
      l_debug("Netlist check: %s", why.c_str());
    }
    for (VOK_ATOM_NODE* atom : netlist->get_atom_list()) {
      // Named only in a finding: a name per atom costs more than its checks.
      const auto name = [atom] { return atom->get_string_hpath(); };
      ids.emplace_back(atom->get_id(), atom);
      for (std::size_t i = 0; i < atom->get_iterm_slot_count(); ++i) {
        const VOK_ATOM_ITERM* t = atom->get_iterm_slot(i);
        // An input is a finding only when it is used, has no stored source and is not connected (a
        // tie).
        if (t && t->is_used() && !t->get_source(VOK_TRAVERSE_AS_STORED) && !t->is_connected()) {
          ok = false;
          l_debug("Netlist check: input %d.%d of %s is used but neither driven nor tied", t->get_port_type(),
                  t->get_index(), name().c_str());
        }
      }
      if (atom->is_ff()) {
        const VOK_ATOM_ITERM* clk = atom->get_input_term_by_type(DB_INPUT_PORT_CLK, 0);
        if (!clk || !clk->get_source(VOK_TRAVERSE_AS_STORED)) {
          ok = false;
          l_debug("Netlist check: register %s has no clock", name().c_str());
        }
      }
    }
  });
  // The stable sort keeps traversal order among equal ids, so each duplicate is reported at its
  // later atom; an id held by three atoms gives two findings.
  std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (ids[i].first == ids[i - 1].first) {
      ok = false;
      l_debug("Netlist check: duplicate atom id %d (%s)", ids[i].first, ids[i].second->get_string_hpath().c_str());
    }
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Carry-chain location propagation

NOLT_CHAIN_LOC_PROPAGATE_OP::NOLT_CHAIN_LOC_PROPAGATE_OP(WEXAN_ENV* env) : m_env(env) {}
NOLT_CHAIN_LOC_PROPAGATE_OP::~NOLT_CHAIN_LOC_PROPAGATE_OP() = default;

namespace {
// Floor division for b > 0: l_floor_div(-3, 60) is -1, where -3 / 60 is 0.
int l_floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

bool NOLT_CHAIN_LOC_PROPAGATE_OP::work() {
  host::log_call("NOLT_CHAIN_LOC_PROPAGATE_OP::work");
  constexpr unsigned kAny = host::constraints::SOURCE_ANY;
  constexpr int kStep = 3;
  constexpr int kLabSites = 60;
  VOK_ATOM_NETLIST* netlist = m_env->get_atom_netlist();
  WEXAN_DESIGN* design = m_env->get_design();

  std::vector<VOK_ATOM_NODE*> heads;
  // The node count bounds any chain's length; a walk longer than that must revisit a member, so it
  // is taken as a ring.
  std::size_t bound = 0;
  for (VOK_ATOM_NODE* atom : netlist->nodes(VOK_TRAVERSE_HIERARCHICAL)) {
    ++bound;
    if (carry_chain_is_head(atom)) heads.push_back(atom);
  }

  bool result = true;
  for (VOK_ATOM_NODE* head : heads) {
    std::vector<VOK_ATOM_NODE*> chain;
    bool ring = false;
    for (VOK_ATOM_NODE* a = head; a != nullptr; a = carry_chain_get_next_atom(a)) {
      if (chain.size() >= bound) {
        ring = true;
        break;
      }
      chain.push_back(a);
    }
    if (ring) {
      host::log_call("NOLT_CHAIN_LOC_PROPAGATE_OP::ring", host::vok::arg(head));
      result = false;
      continue;
    }

    // The anchor is the first member, counting from the head, with a locked constraint; a chain
    // without one is left alone.
    int anchor = -1;
    TIBEX_LOCATION_CONSTRAINT anchor_constraint;
    for (std::size_t k = 0; k < chain.size(); ++k) {
      anchor_constraint = design->get_atom_location_constraint(chain[k]->get_id());
      if (anchor_constraint.has_locked_constraint(kAny)) {
        anchor = static_cast<int>(k);
        break;
      }
    }
    if (anchor < 0) continue;

    const TIBEX_LOCKED_CONSTRAINT locked = anchor_constraint.get_locked_constraint(kAny);
    // Each new constraint gets the anchor entry's sources, or 0 when no locked entry matches.
    unsigned sources = 0;
    for (const auto& e : anchor_constraint.entries())
      if (e.locked && e.locked_constraint == locked) {
        sources = e.sources;
        break;
      }

    for (std::size_t k = 0; k < chain.size(); ++k) {
      if (static_cast<int>(k) == anchor) continue;
      VOK_ATOM_NODE* member = chain[k];
      TIBEX_LOCATION_CONSTRAINT own = design->get_atom_location_constraint(member->get_id());
      TIBEX_LOCKED_CONSTRAINT want = locked;
      // Exact locations step kStep sub-locations per member from the anchor and wrap into rows of
      // kLabSites. For example, anchor sub 57 and two members later gives pos 63, rows 1, so y+1
      // sub 3. One member before anchor sub 0 gives pos -3, rows -1, so y-1 sub 57.
      if (locked.is_specified_exactly()) {
        const int pos = locked.get_sub_location() + kStep * (static_cast<int>(k) - anchor);
        const int rows = l_floor_div(pos, kLabSites);
        want = TIBEX_LOCKED_CONSTRAINT::exact(locked.get_x(), locked.get_y() + rows, pos - rows * kLabSites);
      }
      // A member already locked keeps its constraint. Only two exact constraints that differ count
      // as a conflict, which fails the op while the other members are still processed.
      if (own.has_locked_constraint(kAny)) {
        const TIBEX_LOCKED_CONSTRAINT have = own.get_locked_constraint(kAny);
        if (locked.is_specified_exactly() && have.is_specified_exactly() && !(have == want)) {
          host::log_call("NOLT_CHAIN_LOC_PROPAGATE_OP::conflict", host::vok::arg(member));
          result = false;
        }
        continue;
      }
      own.add_locked(want, sources);
      design->set_atom_location_constraint(member->get_id(), own);
    }
  }
  // False when any chain was a ring or had a conflict; the constraints already set stay in the
  // design.
  return result;
}
