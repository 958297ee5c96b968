/*
 * Exports a chosen set of atoms with their incoming connections as JSON, and runs post-fit name
 * checks over an atom netlist. The export walks the netlist in the given traversal order and keeps
 * an input's source only when that source's atom is in the set or on the boundary. The duplicate
 * checks gather hierarchical names of atoms or of output terms and share one hash-then-text
 * comparison that logs each repeated name once. Every ZEL_UTIL entry logs its call first.
 */
#include "zel/zel_subgraph_export.h"

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/host_call_log.h"
#include "msg/msg_base.h"
#include "vok/vok_atom_term.h"
#include "common/host_script.h"
#include "vok/vok_atom_netlist.h"

nlohmann::json ZEL_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph(
    const std::unordered_set<int>& atom_ids, const std::unordered_set<int>& boundary_ids, VOK_ATOM_NETLIST* netlist,
    VOK_TRAVERSE traversal) {
  nlohmann::json doc = nlohmann::json::object();
  doc["atoms"] = nlohmann::json::array();
  doc["connections"] = nlohmann::json::array();
  // A null netlist still gives both keys, as empty arrays.
  if (!netlist) return doc;
  for (VOK_ATOM_NODE* atom : netlist->nodes(traversal)) {
    if (!atom_ids.count(atom->get_id())) continue;
    doc["atoms"].push_back({{"id", atom->get_id()}, {"type", atom->get_atom_type()}, {"name", atom->get_string_hpath()}});
    for (std::size_t i = 0; i < atom->get_iterm_slot_count(); ++i) {
      const VOK_ATOM_ITERM* t = atom->get_iterm_slot(i);
      if (!t) continue;
      const VOK_ATOM_OTERM* src = t->get_source(traversal);
      if (!src || !src->get_my_node()) continue;
      const int from = src->get_my_node()->get_id();
      // Boundary atoms appear only as a connection's "from", never in "atoms".
      if (!atom_ids.count(from) && !boundary_ids.count(from)) continue;
      doc["connections"].push_back({{"from", from},
                                    {"from_port", static_cast<int>(src->get_port_type())},
                                    {"to", atom->get_id()},
                                    {"to_port", static_cast<int>(t->get_port_type())},
                                    {"to_index", t->get_index()}});
    }
  }
  return doc;
}

bool ZEL_UTIL::validate_location_assignments(VOK_CHIP_DB_ENTRY*) {
  host::log_call("ZEL_UTIL::validate_location_assignments");
  // The result comes from the host script's next value under this name, with true passed
  // alongside.
  return host::script::next<bool>("ZEL_UTIL::validate_location_assignments", true);
}

namespace {
void l_debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  msg_local_vdebug("HOST", 1, format, args);
  va_end(args);
}

// Each name met twice or more gets one debug line, in name order. The
// names are compared by their hashes, sorted as numbers, and by their text
// only where two hashes agree: a sort of the texts themselves costs most of
// the post-fit checks on a large netlist.
bool l_no_duplicates(const std::vector<std::string>& names, const char* what) {
  std::vector<std::pair<std::size_t, std::size_t>> by_hash;  // (hash, index)
  by_hash.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) by_hash.emplace_back(std::hash<std::string>{}(names[i]), i);
  std::sort(by_hash.begin(), by_hash.end());
  std::vector<const std::string*> twice;
  // Each pass takes one run of equal hashes; identical names always hash alike, so every copy of a
  // name falls in the same run.
  for (std::size_t run = 0; run < by_hash.size();) {
    std::size_t end = run + 1;
    while (end < by_hash.size() && by_hash[end].first == by_hash[run].first) ++end;
    if (end - run > 1) {
      std::vector<const std::string*> same;
      for (std::size_t k = run; k < end; ++k) same.push_back(&names[by_hash[k].second]);
      // Sorting the run's texts puts equal names side by side, whatever hash collisions brought
      // them together.
      std::sort(same.begin(), same.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      for (std::size_t k = 1; k < same.size(); ++k)
        if (*same[k] == *same[k - 1] && (twice.empty() || *twice.back() != *same[k])) twice.push_back(same[k]);
    }
    run = end;
  }
  std::sort(twice.begin(), twice.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* name : twice) l_debug("Duplicate %s name %s", what, name->c_str());
  // An empty list, as from a null netlist, passes.
  return twice.empty();
}
}  // namespace

bool ZEL_UTIL::check_duplicate_atom_names(VOK_ATOM_NETLIST* netlist) {
  host::log_call("ZEL_UTIL::check_duplicate_atom_names", netlist);
  std::vector<std::string> names;
  if (netlist)
    for (const VOK_ATOM_NODE* atom : netlist->nodes(VOK_TRAVERSE_HIERARCHICAL))
      names.push_back(atom->get_string_hpath());
  return l_no_duplicates(names, "atom");
}

bool ZEL_UTIL::check_duplicate_oterm_names(VOK_ATOM_NETLIST* netlist) {
  host::log_call("ZEL_UTIL::check_duplicate_oterm_names", netlist);
  std::vector<std::string> names;
  if (netlist)
    for (const VOK_ATOM_NODE* atom : netlist->nodes(VOK_TRAVERSE_HIERARCHICAL))
      for (const VOK_ATOM_OTERM* o : atom->oterms())
        names.push_back(atom->get_string_hpath() + "~" +
                        host::vok::output_port_name(o->get_port_type(), o->get_index()));
  return l_no_duplicates(names, "output term");
}

void ZEL_UTIL::report_migration_io_info() { host::log_call("ZEL_UTIL::report_migration_io_info"); }
