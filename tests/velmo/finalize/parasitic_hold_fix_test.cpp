// Post-finalize hold fixing with dangling stubs: corner selection and passes,
// the search's slicing, the fix of a failing connection, and the incremental
// delay annotation after the hold-fix re-route.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "cmp/cmp_facade.h"
#include "common/host_call_log.h"
#include "hov/hov_utility.h"
#include "jov/jov_design.h"
#include "jov/jov_routing_splitter.h"
#include "kem/kem_manager.h"
#include "korrin/korrin_router.h"
#include "msg/msg_base.h"
#include "sta/sta_analysis.h"
#include "sta/sta_io_constraints.h"
#include "thr/thr_drl.h"
#include "swavo/swavo_recompile_op.h"
#include "testing/design_builder.h"
#include "testing/host_test.h"
#include "testing/partition_builder.h"
#include "testing/timing_builder.h"
#include "tibex/tibex_hold_reroute.h"
#include "tibex/tibex_vpr_facade.h"
#include "velmo_finalize_parasitics.h"
#include "wexan/wexan_finalize_services.h"
#include "xab/xab_local_routing_annotator.h"
#include "wump/wump_blacklisting.h"
#include "dev/dev_element_desc.h"
#include "dev/dev_grid.h"
#include "common/host_script.h"
#include "dux/dux.h"
#include "hov/hov_rebuilds.h"
#include "vok/vok_re_routing.h"
#include "vok/vok_chip_db_entry.h"
#include "vok/vok_re_presslack.h"
#include "wexan/wexan_env.h"
#include "wump/wump_die_info.h"
#include "wump/wump_route_info.h"

namespace {

using namespace host::testing;
using velmo_parasitics::CORNER_RULES;
using velmo_parasitics::select_corners;
using velmo_parasitics::worker_range;

KEM_TIMING_MODEL model(int kind, int mv, int c) { return KEM_TIMING_MODEL(1, kind, mv, c); }

TEST(ParasiticSearchSlicing, WorkersShareTheNodesAndTheLastTakesTheRest) {
  for (int i = 0; i < 7; ++i) EXPECT_EQ(worker_range(10, 8, i), std::make_pair(i, i + 1));
  EXPECT_EQ(worker_range(10, 8, 7), std::make_pair(7, 10));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(worker_range(5, 8, i).first, worker_range(5, 8, i).second);
  EXPECT_EQ(worker_range(5, 8, 7), std::make_pair(0, 5));
  EXPECT_EQ(worker_range(5, 1, 0), std::make_pair(0, 5));
  EXPECT_EQ(worker_range(5, 0, 0), std::make_pair(0, 0));
  // An index outside the workers takes nothing.
  EXPECT_EQ(worker_range(10, 2, -2), std::make_pair(0, 0));
  EXPECT_EQ(worker_range(10, 2, 2), std::make_pair(0, 0));
  EXPECT_EQ(worker_range(10, 2, 3), std::make_pair(0, 0));
}

TEST(ParasiticCornerSelection, TemperatureVoltageAndVidRules) {
  const KEM_TIMING_MODEL S = model(0, 900, 100), F = model(1, 900, -40);
  const KEM_TIMING_MODEL cold_slow_low = model(0, 850, -40), hot_fast_low = model(1, 850, 100),
                         hot_slow_low = model(0, 850, 100), warm = model(0, 900, 25), slow_cold = model(0, 900, -40);
  const std::vector<KEM_TIMING_MODEL> part{S, F, cold_slow_low, hot_fast_low, warm, slow_cold, hot_slow_low};
  CORNER_RULES rules;
  // Default voltage only; the 25 C corner never.
  EXPECT_EQ(select_corners(part, S, F, rules), (std::vector<KEM_TIMING_MODEL>{S, F, slow_cold}));
  rules.voltage = 850;
  EXPECT_EQ(select_corners(part, S, F, rules), (std::vector<KEM_TIMING_MODEL>{cold_slow_low, hot_fast_low, hot_slow_low}));
  rules.voltage = -2;
  EXPECT_EQ(select_corners(part, S, F, rules).size(), 6u);
  // VID parts: slow or cold corners at other voltages need slow_cold, hot
  // fast ones slow_hot; slow_cold 2 also drops slow default-voltage corners
  // that are not a default.
  rules.vid_part = true;
  rules.vid_slow_cold = 0;
  EXPECT_EQ(select_corners(part, S, F, rules), (std::vector<KEM_TIMING_MODEL>{S, F, hot_fast_low, slow_cold}));
  rules.vid_slow_cold = 1;
  rules.vid_slow_hot = 0;
  EXPECT_EQ(select_corners(part, S, F, rules),
            (std::vector<KEM_TIMING_MODEL>{S, F, cold_slow_low, slow_cold, hot_slow_low}));
  rules.vid_slow_cold = 2;
  EXPECT_EQ(select_corners(part, S, F, rules), (std::vector<KEM_TIMING_MODEL>{S, F, cold_slow_low, hot_slow_low}));
}

class ParasiticHoldFixTest : public HostTest {
protected:
  void build(std::vector<Corner> corners) {
    auto dev = device(Family::KY);
    dev.corners(std::move(corners));
    if (vid_part) dev.part_trait(32);
    if (wire_fanout_limit > 0)
      for (int wire : {dev_kind::H_WIRE, dev_kind::V_WIRE}) dev.element_int_data(wire, 21, wire_fanout_limit);
    dev.build();
    env = new WEXAN_ENV(CMP_FACADE::current(), 0, nolt_device_factory_fn);
    n = std::make_unique<NETLIST_BUILDER>(netlist());
    clk = n->io_in("clk");
    n->clock("clk", 4000, clk);
    // Far apart, so the connection runs over several wires.
    if (!ab_in_box) a = n->reg("a").clk(clk).d(n->io_in("in")).placed(site_gid(2, 2, 1), 643);
    if (ab_in_box) {
      // a and b inside a box that becomes partition "A" once routed.
      box = std::make_unique<BOX_BUILDER>(n->blackbox("A", [&](NETLIST_BUILDER& c) {
        const SIG pc = c.input("c");
        a = c.reg("a").clk(pc).d(c.input("d")).placed(site_gid(2, 2, 1), 643);
        b = c.reg("b").clk(pc).d(a).placed(site_gid(9, 7, 1), 643);
        c.output("o", b);
      }));
      box->in("c", clk).in("d", n->io_in("in"));
      n->io_out("out", box->out("o"));
    } else if (b_in_box) {
      // b inside a box that becomes partition "A" once routed.
      box = std::make_unique<BOX_BUILDER>(n->blackbox("A", [&](NETLIST_BUILDER& c) {
        b = c.reg("b").clk(c.input("c")).d(c.input("d")).placed(site_gid(9, 7, 1), 643);
        c.output("o", b);
      }));
      box->in("c", clk).in("d", a);
      n->io_out("out", box->out("o"));
    } else if (with_luts) {
      // Two LUTs between a and b, far from both: three routed connections
      // on the path into b.
      l1 = n->lut("l1", {a}, 0x2).placed(site_gid(2, 7, 0), 644);
      l2 = n->lut("l2", {l1}, 0x2).placed(site_gid(9, 2, 0), 644);
      b = n->reg("b").clk(clk).d(l2).placed(site_gid(9, 7, 1), 643);
      n->io_out("out", b);
    } else {
      b = n->reg("b").clk(clk).d(a).placed(site_gid(9, 7, 1), 643);
      n->io_out("out", b);
    }
    if (with_pipeline) {
      p = n->zota_reg("p").clk(clk).d(a);
      n->io_out("pout", p);
    }
    // A chain of four-input LUTs behind a, each fed by the one before, a
    // and two more inputs: four routed connections a link.
    if (chain > 0) {
      const SIG x = n->io_in("x"), y = n->io_in("y");
      SIG last = a;
      for (int i = 0; i < chain; ++i) last = n->lut("c" + std::to_string(i), {last, a, x, y}, 0x6996);
      n->io_out("cout", last);
    }
    TIBEX_VPR_FACADE f;
    ASSERT_TRUE(f.place());
    ASSERT_TRUE(f.route());
    VOK_CHIP_DB_ENTRY::current()->get_routing()->attach_atom_netlist(host::vok::top_netlist(), 1);
    request();
  }
  // `first` runs on the built design before the endpoint is set up.
  const VOK_ATOM_ITERM* output_endpoint(int room, int deficit, const std::function<void()>& first = {});
  // Two endpoints failing hold: b's data input with plenty of room, and the
  // output endpoint with 1 ps of room, its delay annotated 120 ps below what
  // its routing gives, so that any route it gets is past its setup cap.
  // Returns the output endpoint.
  const VOK_ATOM_ITERM* over_cap_output_endpoint() {
    return output_endpoint(1, 300, [&] {
      make_hold_fail(300);
      const VOK_ATOM_ITERM* t = n->find("out~obuf")->get_input_term_by_type(DB_INPUT_PORT_BOX, 0);
      const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
      const int routed = kem->get_edge_delay_ps(*kem->get_ic_edge_to_iterm(t), -1);
      host::hov::utility()->annotate_delays_of_connection(n->find("out~obuf"), DB_INPUT_PORT_BOX, 0, routed - 120,
                                                          routed - 120);
      request();
    });
  }
  // A connection's routing, element by element from its sinks to the root.
  static std::vector<std::int32_t> path_of(const VOK_ATOM_ITERM* t) {
    const VOK_RE_ROUTING* routing = VOK_CHIP_DB_ENTRY::current()->get_routing();
    std::vector<std::int32_t> out;
    for (int sink : routing->get_sink_nodes(t))
      for (int id = sink; id >= 0; id = routing->forest().parent(id)) out.push_back(routing->get_value(id));
    return out;
  }
  // The slow and fast corners and a slow one at 850 mV last, b's data input
  // failing hold by `deficit` ps at its worst corner, and the hold-fix
  // models of all three loaded.
  void build_slow_corner_at_850mv(int deficit) {
    build({Corner::slow(), Corner::fast(), Corner{1, Corner::SLOW, 850, 100, false}});
    make_hold_fail(deficit);
    env->get_hov_utility_or_create_if_necessary(0, 3, {model(0, 900, 100), model(1, 900, -40), model(0, 850, 100)},
                                                false, false, false, false, nullptr, false, false);
  }
  // Runs the hold-fix re-route on a routed design with one failing
  // connection; the minimum delay budget it asked for, in ps (-1 when its
  // report names none).
  static int hold_fix_budget() {
    SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
    TIBEX_VPR_FACADE f;
    EXPECT_TRUE(f.route());
    if (host::hold_reroute::last_reports().size() != 1u) {
      ADD_FAILURE() << host::hold_reroute::last_reports().size() << " hold-fix reports";
      return -1;
    }
    std::smatch m;
    const std::string& report = host::hold_reroute::last_reports()[0];
    if (!std::regex_search(report, m, std::regex("^minimum delay budget of ([0-9]+) ps"))) {
      ADD_FAILURE() << report;
      return -1;
    }
    return std::stoi(m.str(1));
  }
  // The connection's worst setup or hold slack over the loaded corners, in
  // slow-corner ps (as the hold-fix re-route measures room and deficit).
  static int slow_ps(const VOK_ATOM_ITERM* into, bool setup) {
    const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
    const int id = kem->get_ic_edge_to_iterm(into)->get_id();
    const auto& corners = kem->get_corner_manager()->get_loaded_corners();
    int w = std::numeric_limits<int>::max();
    for (std::size_t c = 0; c < corners.size(); ++c) {
      const double v = setup ? host::sta::edge_setup_slack(id, static_cast<int>(c)) : host::sta::edge_hold_slack(id, static_cast<int>(c));
      w = std::min(w, static_cast<int>(std::floor(v / corners[c].get_delay_scale())));
    }
    return w;
  }
  void TearDown() override {
    delete env;
    env = nullptr;
    HostTest::TearDown();
  }
  void request() {
    env->get_hov_utility_or_create_if_necessary(0, 3, 5, false, false, false, false, nullptr, false, false);
  }
  const KEM_EDGE* edge_into(VOK_ATOM_NODE* atom, DB_INPUT_PORT_TYPE type) const {
    const KEM_NODE* node = timing_input(atom, type);
    const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
    for (int e = node->begin_fanin(); e >= 0; e = kem->get_edge(e)->get_next_fanin())
      if (kem->get_edge(e)->get_kind() == KEM_EDGE_INTERCONNECT) return kem->get_edge(e);
    return nullptr;
  }
  // The hold slack of b's (or the atom's) data input at each loaded corner.
  std::vector<int> hold_slacks(VOK_ATOM_NODE* atom = nullptr) const {
    const KEM_EDGE* e = edge_into(atom ? atom : b, DB_INPUT_PORT_DATA_IN);
    const int corners = KEM_MANAGER::get()->get_kem_netlist()->get_corner_manager()->get_corner_count();
    std::vector<int> out;
    for (int c = 0; c < corners; ++c) out.push_back(host::sta::edge_hold_slack(e->get_id(), c));
    return out;
  }
  // Delays b's (or the atom's) clock so that its data input fails hold by
  // `deficit` ps at its worst corner.
  void make_hold_fail(int deficit, VOK_ATOM_NODE* atom = nullptr) {
    if (atom == nullptr) atom = b;
    const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
    const KEM_EDGE* clock = edge_into(atom, DB_INPUT_PORT_CLK);
    const std::vector<int> slacks = hold_slacks(atom);
    int need = 0;
    for (int c = 0; c < static_cast<int>(slacks.size()); ++c)
      need = std::max(need, slacks[static_cast<std::size_t>(c)] + kem->get_edge_delay_ps(*clock, c));
    // The slack falls by one ps per ps of clock delay; a second step takes
    // up what the first estimate missed.
    int delay = need + deficit;
    for (int step = 0; step < 3; ++step) {
      host::hov::utility()->annotate_delays_of_connection(atom, DB_INPUT_PORT_CLK, 0, delay, delay);
      request();
      const std::vector<int> now = hold_slacks(atom);
      const int worst = *std::min_element(now.begin(), now.end());
      if (worst == -deficit) return;
      delay += worst + deficit;
    }
    FAIL() << "could not make " << atom->get_string_hpath() << " fail hold by " << deficit << " ps";
  }
  // Every gid of the routing tree.
  std::vector<unsigned> routed_gids() const {
    const VOK_RE_ROUTING* routing = VOK_CHIP_DB_ENTRY::current()->get_routing();
    std::vector<unsigned> out;
    for (int id = 0; id < routing->forest().num_slots(); ++id)
      if (routing->is_live(id) && routing->get_value(id) < -1) out.push_back(static_cast<unsigned>(routing->get_value(id)));
    return out;
  }
  // The debug lines since `mark` that start with `prefix`.
  static std::vector<std::string> lines_from(std::size_t mark, const std::string& prefix) {
    std::vector<std::string> out;
    const auto lines = host::debug::texts();
    for (std::size_t i = mark; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i]);
    return out;
  }
  bool with_pipeline = false;
  bool b_in_box = false;
  bool ab_in_box = false;
  bool with_luts = false;
  int chain = 0;
  bool vid_part = false;
  int wire_fanout_limit = 0;  // the device's, for wires (0: its own)
  WEXAN_ENV* env = nullptr;
  std::unique_ptr<NETLIST_BUILDER> n;
  std::unique_ptr<BOX_BUILDER> box;
  SIG clk;
  VOK_ATOM_NODE *a = nullptr, *b = nullptr, *p = nullptr, *l1 = nullptr, *l2 = nullptr;
};

TEST_F(ParasiticHoldFixTest, AFailureOf120psIsFixedAtEveryCornerAndTheRoutingStaysLegal) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(120);
  host::clear_calls();
  const int mutexes = host::counters::get("thr_mutex");
  // The unconstrained connections (no hold slack) have nothing to meet: with
  // the one failure fixed the call reports everything fixed.
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  // Each corner's search lock is gone with its corner.
  EXPECT_EQ(host::counters::get("thr_mutex"), mutexes);
  EXPECT_THAT(host::debug::texts(), HasDebugLine("All hold failures are fixed."));
  EXPECT_THAT(host::debug::texts(), ::testing::Not(HasDebugLine("Some hold failures remain.")));
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::has_written_out_kem);
  // Two passes: the first added wires, the second finds nothing to fix.
  const auto lines = host::debug::texts();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Checking corner slow_900V_100cc")), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Checking corner fast_900V_-40cc")), 2);
  // Each corner's search runs on eight workers by default.
  const auto calls = host::call_names();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("XAB_LOCAL_ROUTING_ANNOTATOR::XAB_LOCAL_ROUTING_ANNOTATOR")),
            4 * 8);
  EXPECT_THAT(lines, HasDebugLine("Added 5 wires to fix this failure."));
  // The analysis is asked for hold alone, on every edge: the parameter line
  // ends with setup 0, the path limit, hold 1 and all edges 1.
  EXPECT_THAT(lines, ::testing::Contains(::testing::EndsWith(", 0, 0, 1, 1, None\n")));
  EXPECT_THAT(lines, HasDebugLine("0 dangling wires were added to fix hold failures."));
  // The delays are rebuilt for the one driver whose routing changed, named
  // once though it took five wires, and the port-model update knows it too.
  EXPECT_THAT(host::call_lines(), ::testing::Contains("XAB_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(0, 0, 0, 1, 0)"));
  EXPECT_THAT(host::call_lines(), ::testing::Contains("VOK_RE_ROUTING_INCREMENTAL_DB::perform_diff(1)"));
  request();
  for (int s : hold_slacks()) EXPECT_GE(s, 0);
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;
  EXPECT_GT(host::routing::last_check_hold_stubs(), 0);
  // The stubs went to the top partition's routing-element list, and the
  // last call kept the sensitive slacks.
  const JOV_PARTITION* top = JOV_ROOT::get()->get_design("")->get_top_partition();
  EXPECT_EQ(static_cast<int>(top->get_state()->get_reserved_re_ids().size()), host::routing::last_check_hold_stubs());
  for (int id : top->get_state()->get_reserved_re_ids()) EXPECT_GE(id, 0);
  // Only the last call of the chain keeps them, once per element, as they
  // are after the fix; its fan-out check runs once.
  const auto& records = VOK_CHIP_DB_ENTRY::current()->get_preserved_router_slacks().records();
  ASSERT_FALSE(records.empty());
  std::set<unsigned> gids;
  for (const auto& r : records) {
    EXPECT_TRUE(gids.insert(r.gid).second) << r.gid;
    if (r.slack[0] != -2147483647) {
      EXPECT_GE(r.slack[0], 0) << r.gid;
    }
  }
  // Sensitive means below 200 ps: b's input passing hold by 199 ps is kept,
  // by 200 ps it is not.
  const auto kept_at = [&](int slack) {
    make_hold_fail(-slack);
    VOK_RE_PRESSLACK_CONTAINER& kept = VOK_CHIP_DB_ENTRY::current()->get_preserved_router_slacks();
    kept.clear();
    VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
    return std::count_if(kept.records().begin(), kept.records().end(),
                         [&](const VOK_RE_PRESSLACK& r) { return r.slack[0] == slack; });
  };
  EXPECT_EQ(kept_at(199), 1);
  EXPECT_EQ(kept_at(200), 0);
}

// The atom netlist and routing dumps are written only when asked for.
TEST_F(ParasiticHoldFixTest, DumpsOnlyWhenVerbose) {
  build({Corner::slow(), Corner::fast()});
  const std::vector<std::string> dumps{"routing_fixup_parasitics_atom_netlist.echo", "routing_fixup_parasitics_before.echo",
                                       "routing_fixup_parasitics_after.echo"};
  for (const std::string& f : dumps) std::filesystem::remove(f);
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  for (const std::string& f : dumps) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  cfg_set_on("route_fixup_flow_verbose");
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  for (const std::string& f : dumps) {
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
    std::filesystem::remove(f);
  }
}

TEST_F(ParasiticHoldFixTest, ThreeCornersMakeSixEntriesAndTheSecondWindowRunsOnlyAfterWires) {
  build({Corner::slow(), Corner::fast(), Corner{1, Corner::SLOW, 900, -40, false}});
  // Nothing fails: one pass over entries 0 to 2.
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  auto lines = host::debug::texts();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Checking corner", 0) == 0; }),
            3);
  make_hold_fail(60);
  const std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  lines = host::debug::texts();
  EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(),
                          [](const std::string& l) { return l.rfind("Checking corner", 0) == 0; }),
            6);
}

TEST_F(ParasiticHoldFixTest, BigViolationsZeroWorkersAndTheGiveUp) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(300);
  VOK_RE_PRESSLACK_CONTAINER& preserved = VOK_CHIP_DB_ENTRY::current()->get_preserved_router_slacks();
  const auto count_slack = [&](int ps) {
    return std::count_if(preserved.records().begin(), preserved.records().end(),
                         [&](const VOK_RE_PRESSLACK& r) { return r.slack[0] == ps && r.slack[1] == ps; });
  };
  // Below the worst slack to fix: nothing added, not all fixed. The element
  // feeding b keeps b's worst slack over the corners.
  preserved.clear();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_EQ(count_slack(-300), 1);
  // That element is the nearest one above b's data sink.
  const std::vector<std::int32_t> route = path_of(b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0));
  ASSERT_GE(route.size(), 3u);
  EXPECT_EQ(std::count_if(preserved.records().begin(), preserved.records().end(),
                          [&](const VOK_RE_PRESSLACK& r) {
                            return r.slack[0] == -300 && r.gid == static_cast<unsigned>(route[1]);
                          }),
            1);
  // Only slacks below the sensitive threshold are kept.
  cfg_set_int_value("route_fixup_flow_parasitics_sensitive_hold_slack_ps", -300);
  preserved.clear();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_EQ(count_slack(-300), 0);
  cfg_set_int_value("route_fixup_flow_parasitics_sensitive_hold_slack_ps", 200);
  // An excluded edge keeps nothing, however it fails.
  const auto exclude = [&](bool on) {
    KEM_MANAGER::get()->get_kem_netlist()->set_edge_excluded(edge_into(b, DB_INPUT_PORT_DATA_IN)->get_id(), on);
    host::sta::expect_full_analysis();
    request();
  };
  exclude(true);
  preserved.clear();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_TRUE(std::none_of(preserved.records().begin(), preserved.records().end(),
                           [&](const VOK_RE_PRESSLACK& r) { return r.gid == static_cast<unsigned>(route[1]); }));
  exclude(false);
  const auto big = host::debug::texts();
  EXPECT_TRUE(std::any_of(big.begin(), big.end(), [](const std::string& l) {
    return l.rfind("Thread ", 0) == 0 && l.find(": Not fixing big hold violations. Skip.") != std::string::npos;
  }));
  EXPECT_THAT(host::debug::texts(), HasDebugLine("0 dangling wires were added to fix hold failures."));
  // Without workers nothing is searched.
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 0);
  cfg_set_int_value("route_fixup_flow_parasitics_worst_case_slack_to_fix", -1000);
  const std::size_t mark = host::debug::texts().size();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  const auto lines = host::debug::texts();
  EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(),
                       std::string("0 dangling wires were added to fix hold failures.")), 1);
  EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(),
                          [](const std::string& l) { return l.rfind("Thread", 0) == 0; }), 0);
  // A re-route that gave up: nothing fixed (the failure of 300 ps would be
  // now, with workers), the flag set and cleared.
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 8);
  const std::vector<unsigned> routed_before = routed_gids();
  host::swavo::set_spar_gave_up(true);
  host::clear_calls();
  const std::size_t gave_up = host::debug::texts().size();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_TRUE(lines_from(gave_up, "Checking corner").empty());
  EXPECT_EQ(routed_gids(), routed_before);
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::has_written_out_kem);
  EXPECT_FALSE(SWAVO_RECOMPILE_OP::did_spar_give_up());
  EXPECT_TRUE(hov_get_atom_netlist_taint_manager()->hov_reflects_atom_netlist_exactly());
  VELMO_FINALIZE_PARASITICS::has_written_out_kem = false;
}

// What the search takes: a slack of exactly 0 is met; one of exactly the
// worst slack to fix is fixed; forced, every edge is examined.
TEST_F(ParasiticHoldFixTest, TheSearchsBoundaries) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(0);
  std::size_t mark = host::debug::texts().size();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_TRUE(lines_from(mark, "Thread ").empty());
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  // Forced: the passing edges are examined (and the unconstrained ones).
  cfg_set_on("force_hold_parasitics_fixing");
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  const auto forced = lines_from(mark, "Thread 0: Fixing hold slack of ");
  EXPECT_TRUE(std::any_of(forced.begin(), forced.end(), [](const std::string& l) {
    return l.find("Fixing hold slack of 0 ") != std::string::npos;
  }));
  EXPECT_TRUE(std::any_of(forced.begin(), forced.end(), [](const std::string& l) {
    return l.find("Fixing hold slack of -3e+38 ") != std::string::npos;
  }));
  // A connection that passes hold with room to spare is examined too.
  make_hold_fail(-40);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  const auto passing = lines_from(mark, "Thread 0: Fixing hold slack of ");
  EXPECT_TRUE(std::any_of(passing.begin(), passing.end(), [](const std::string& l) {
    float s = 0;
    return std::sscanf(l.c_str(), "Thread 0: Fixing hold slack of %g ", &s) == 1 && s > 3e-11f && s < 1e-9f;
  })) << ::testing::PrintToString(passing);
  cfg_set_off("force_hold_parasitics_fixing");
  make_hold_fail(200);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_TRUE(lines_from(mark, "Thread 0: Not fixing big hold violations.").empty());
  EXPECT_FALSE(lines_from(mark, "Thread 0: Fixing hold slack of -2e-10 ").empty());
  // One ps more is too big.
  make_hold_fail(201);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_FALSE(lines_from(mark, "Thread 0: Not fixing big hold violations.").empty());
  // A term whose connection code says global clock routing is left alone.
  make_hold_fail(120);
  VOK_ATOM_ITERM* d = b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0);
  const int code = d->get_connection_code();
  d->set_connection_code(2);
  mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_FALSE(lines_from(mark, "Thread 0: Not fixing hold on global clock routing. Skip.").empty());
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  d->set_connection_code(code);
  // A data term whose first candidate hangs below a global clock tap is left
  // alone too: the routing above the candidate's parent is walked.
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const VOK_RE_ROUTING* routing = VOK_CHIP_DB_ENTRY::current()->get_routing();
  const WUMP_ROUTE_INFO* info = host::device::die_info()->get_route_info();
  const auto below_global_clock = [&](unsigned gid) {
    for (int id = 0; id < routing->forest().num_slots(); ++id) {
      if (!routing->is_live(id) || static_cast<unsigned>(routing->get_value(id)) != gid) continue;
      for (int up = routing->get_parent(id, VOK_RE_ROUTING_ZOTA_SKIP{}); up >= 0;
           up = routing->get_parent(up, VOK_RE_ROUTING_ZOTA_SKIP{}))
        if (routing->get_value(up) < -1 &&
            static_cast<int>(info->get_dev_element_from_gid(static_cast<unsigned>(routing->get_value(up)))) ==
                dev_kind::GLOBAL_CLOCK)
          return true;
    }
    return false;
  };
  int clock_hop = -1;
  for (int h = 0; h < kem->get_num_re_hops() && clock_hop < 0; ++h)
    if (!kem->is_re_element_free(h) && below_global_clock(kem->get_re_element_gid(h))) clock_hop = h;
  ASSERT_GE(clock_hop, 0) << "no routing element below a global clock tap";
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    if (list.empty()) return;
    list.resize(1);
    list[0].node = clock_hop;
    list[0].rise = list[0].fall = 1e-9f;
  });
  mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  host::xab::set_candidate_hook(nullptr);
  EXPECT_FALSE(lines_from(mark, "Not fixing hold on global clock routing. Skip.").empty());
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  // Codes 1, 3 and 4, like 0, are ordinary routing: fixed. Every other code
  // (here 5, as 2 above) is left alone.
  for (int ordinary : {1, 3, 4}) {
    make_hold_fail(120);
    d->set_connection_code(ordinary);
    mark = host::debug::texts().size();
    const bool fixed = VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
    if (ordinary != 4) { EXPECT_TRUE(fixed) << ordinary; }
    EXPECT_TRUE(lines_from(mark, "Thread 0: Not fixing hold on global clock routing. Skip.").empty()) << ordinary;
    EXPECT_FALSE(lines_from(mark, "Fixing hold slack of ").empty()) << ordinary;
  }
  make_hold_fail(120);
  d->set_connection_code(5);
  mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_FALSE(lines_from(mark, "Thread 0: Not fixing hold on global clock routing. Skip.").empty());
  d->set_connection_code(code);
  // Forced, each edge once per corner, however many workers share the nodes.
  cfg_set_on("force_hold_parasitics_fixing");
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 16);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  std::vector<std::set<std::string>> per_corner;
  const auto all = host::debug::texts();
  for (std::size_t i = mark; i < all.size(); ++i) {
    const std::size_t at = all[i].find(": Fixing hold slack of ");
    if (all[i].rfind("Checking corner", 0) == 0) {
      per_corner.emplace_back();
    } else if (all[i].rfind("Thread ", 0) == 0 && at != std::string::npos && !per_corner.empty()) {
      EXPECT_TRUE(per_corner.back().insert(all[i].substr(at)).second) << all[i];
    }
  }
  ASSERT_FALSE(per_corner.empty());
  EXPECT_FALSE(per_corner.front().empty());
}

// The fix's rules over the candidates the annotator offers (the test edits
// each list it finds): a blacklisted candidate is never attached; when none
// suffices every live candidate is attached all the same; a stub already
// attached under the same parent counts but is not attached again, one under
// another parent does not count.
TEST_F(ParasiticHoldFixTest, TheFixsRulesOverTheCandidates) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(120);
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  auto* blacklisting = const_cast<WUMP_BLACKLISTING*>(host::device::die_info()->get_blacklisting());
  const auto routed = [&](unsigned gid) {
    const auto all = routed_gids();
    return std::find(all.begin(), all.end(), gid) != all.end();
  };
  const auto added = [&](std::size_t mark) {
    int n = 0;
    for (const std::string& l : lines_from(mark, "Added ")) {
      int k = 0;
      if (std::sscanf(l.c_str(), "Added %d wires to fix this failure.", &k) == 1) n += k;
    }
    return n;
  };
  // The first candidate blacklisted after the search and made sufficient.
  unsigned blacklisted = 0;
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    if (list.empty()) return;
    if (blacklisted == 0) blacklisted = list[0].stub_gid;
    if (list[0].stub_gid == blacklisted) {
      blacklisting->add_routing_gid(blacklisted);
      list[0].rise = list[0].fall = 1e-9f;
    }
  });
  std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  ASSERT_NE(blacklisted, 0u);
  EXPECT_FALSE(lines_from(mark, "Child GID " + std::to_string(blacklisted) + " is blacklisted. Skip.").empty());
  EXPECT_FALSE(routed(blacklisted));
  EXPECT_GT(added(mark), 0);

  // None sufficient: all of them attached, and the failure is not counted
  // as fixed. A candidate suffices only when both its delay increases are
  // above the violation: the first two offer one far above it and the other
  // exactly at it.
  make_hold_fail(120);
  std::vector<XAB_DANGLING_RE_DELAY> offered;
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM* t) {
    const KEM_EDGE* e = KEM_MANAGER::get()->get_kem_netlist()->get_ic_edge_to_iterm(t);
    const float violation = -static_cast<float>(e->get_hold_slack() * 1e-12);
    for (auto& c : list) c.rise = c.fall = 1e-15f;
    if (list.size() >= 2) {
      list[0].rise = list[1].fall = 1e-9f;
      list[0].fall = list[1].rise = violation;
    }
    if (offered.empty()) offered = list;
  });
  mark = host::debug::texts().size();
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  ASSERT_GE(offered.size(), 2u);
  EXPECT_FALSE(lines_from(mark, "Suggested dangling wires are not sufficient fix hold. Trying anyway.").empty());
  EXPECT_FALSE(lines_from(mark, "Added " + std::to_string(offered.size()) + " wires to fix this failure.").empty());
  for (const auto& c : offered) EXPECT_TRUE(routed(c.stub_gid)) << c.stub_gid;

  // Offered again under its own parent: sufficient, not attached twice.
  const XAB_DANGLING_RE_DELAY again = offered[0];
  make_hold_fail(120);
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    list = {again};
    list[0].rise = list[0].fall = 1e-9f;
  });
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(added(mark), 0);
  EXPECT_TRUE(lines_from(mark, "Suggested dangling wires are not sufficient").empty());
  // The same stub offered under another parent does not count.
  XAB_DANGLING_RE_DELAY elsewhere = again;
  for (const auto& c : offered)
    if (KEM_MANAGER::get()->get_kem_netlist()->get_re_element_gid(c.node) !=
        KEM_MANAGER::get()->get_kem_netlist()->get_re_element_gid(again.node))
      elsewhere.node = c.node;
  ASSERT_NE(elsewhere.node, again.node);
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    list = {elsewhere};
    list[0].rise = list[0].fall = 1e-9f;
  });
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_FALSE(lines_from(mark, "Suggested dangling wires are not sufficient fix hold. Trying anyway.").empty());
  EXPECT_EQ(added(mark), 0);
  host::xab::set_candidate_hook(nullptr);
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;
}

// Failures are fixed in the order of their timing edges, not in the order
// the search meets them (by their sources). Forced, every data connection
// fails: b's and p's inputs, fed by a, are met before a's own input, whose
// edge comes first.
TEST_F(ParasiticHoldFixTest, FailuresAreFixedInEdgeOrder) {
  with_pipeline = true;
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(120);
  make_hold_fail(120, p);
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  // Both failures (on a's net) are offered the stubs found for the first
  // one: those the first takes count for the second, but a wire is in the
  // routing once.
  std::vector<XAB_DANGLING_RE_DELAY> first;
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    if (first.empty()) first = list;
    list = first;
  });
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  ASSERT_FALSE(first.empty());
  const std::vector<unsigned> gids = routed_gids();
  EXPECT_EQ(std::set<unsigned>(gids.begin(), gids.end()).size(), gids.size());

  // Every failing term gets the candidates found for b's.
  std::vector<XAB_DANGLING_RE_DELAY> of_b;
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM* t) {
    if (t->get_my_node() == b && of_b.empty()) of_b = list;
    if (list.empty()) list = of_b;
  });
  cfg_set_on("force_hold_parasitics_fixing");
  const std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  host::xab::set_candidate_hook(nullptr);
  // The data inputs fixed at the first corner, by their timing edges.
  std::vector<int> edges;
  const auto lines = host::debug::texts();
  for (std::size_t i = mark; i < lines.size() && lines[i].find("wires to fix this corner.") == std::string::npos; ++i) {
    unsigned id = 0;
    if (lines[i].rfind("Fixing hold slack of ", 0) != 0 ||
        std::sscanf(lines[i].c_str() + lines[i].find("iterm node id = "), "iterm node id = %u", &id) != 1)
      continue;
    for (VOK_ATOM_NODE* atom : {a, b, p})
      if (id == static_cast<unsigned>(atom->get_id())) edges.push_back(edge_into(atom, DB_INPUT_PORT_DATA_IN)->get_id());
  }
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end())) << ::testing::PrintToString(edges);
}

// A corner at another voltage (same temperature) is checked by default: a
// cold-corner setting above 0 widens the voltage filter to any voltage.
TEST_F(ParasiticHoldFixTest, CornersAtOtherVoltagesFollowTheColdSwitch) {
  build({Corner::slow(), Corner::fast(), Corner{1, Corner::SLOW, 850, 100, false}});
  std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(lines_from(mark, "Checking corner slow_850V_100cc").size(), 1u);
  cfg_set_int_value("route_fixup_flow_analyze_vid_corners_slow_cold", 0);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_TRUE(lines_from(mark, "Checking corner slow_850V").empty());
  EXPECT_EQ(lines_from(mark, "Checking corner ").size(), 2u);
  // Asked for every corner, the other voltage comes back.
  cfg_set_on("route_fixup_analyze_all_corners");
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(lines_from(mark, "Checking corner slow_850V_100cc").size(), 1u);
}

// On a part with voltage identification the defaults keep a slow corner at
// the default voltage that is not the default slow one, a cold corner at
// another voltage and a hot fast one at another voltage. (Only 0 drops the
// hot fast ones, and the voltage filter the cold-corner setting opens is
// "every voltage": any other value there does the same.)
TEST_F(ParasiticHoldFixTest, VidPartsKeepTheirOtherCornersByDefault) {
  vid_part = true;
  build({Corner::slow(), Corner::fast(), Corner{1, Corner::SLOW, 900, -40, false},
         Corner{1, Corner::SLOW, 850, -40, false}, Corner{1, Corner::FAST, 850, 100, false}});
  const std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(lines_from(mark, "Checking corner "),
            (std::vector<std::string>{"Checking corner slow_900V_100cc", "Checking corner fast_900V_-40cc",
                                      "Checking corner slow_900V_-40cc", "Checking corner slow_850V_-40cc",
                                      "Checking corner fast_850V_100cc"}));
  // The hot setting at 0 drops the hot fast corner at the other voltage.
  cfg_set_int_value("route_fixup_flow_analyze_vid_corners_slow_hot", 0);
  const std::size_t again = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(lines_from(again, "Checking corner "),
            (std::vector<std::string>{"Checking corner slow_900V_100cc", "Checking corner fast_900V_-40cc",
                                      "Checking corner slow_900V_-40cc", "Checking corner slow_850V_-40cc"}));
}

TEST_F(ParasiticHoldFixTest, IncrementalAnnotationAfterTheReRoute) {
  build({Corner::slow(), Corner::fast()});
  // Disabled, or nothing changed without the force: nothing happens.
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  host::swavo::set_post_spar_incremental_hep(true);
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  // A changed atom: tainted, the list holds only the marker during the
  // rebuild and is empty afterwards; one update that may skip the reads.
  host::swavo::set_spar_modified_atom_ids({a->get_id()});
  host::clear_calls();
  const int skips = host::hov::constraint_skips(), reads = host::hov::constraint_reads();
  // The update that may skip the constraint reads is told, first, that the
  // timing graph's loops may be stale; the forced read alone is not.
  const auto stale_marks = [] {
    const auto calls = host::call_names();
    return std::count(calls.begin(), calls.end(), std::string("sta_mark_sccs_as_potentially_stale"));
  };
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_EQ(stale_marks(), 1);
  EXPECT_THAT(host::call_lines(),
              CallSequence(std::vector<std::string>{
                  "WEXAN_ENV::indicate_that_atom_netlist_is_modified(" + std::to_string(a->get_id()) + ", false, true)",
                  "WEXAN_ENV::incremental_taint_rebuild(\"2147483647\")"}));
  EXPECT_TRUE(SWAVO_RECOMPILE_OP::get_spar_modified_atom_ids().empty());
  EXPECT_TRUE(env->get_post_spar_flag());
  EXPECT_EQ(host::hov::constraint_skips(), skips + 1);
  EXPECT_EQ(host::hov::constraint_reads(), reads);
  // Forced with nothing changed: a single update that reads the
  // constraints; the host switch is restored.
  cfg_set_on("velmo_force_read_sdc_after_post_spar_incremental_hep");
  host::clear_calls();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_EQ(host::hov::constraint_skips(), skips + 1);
  EXPECT_EQ(host::hov::constraint_reads(), reads + 1);
  EXPECT_EQ(stale_marks(), 0);
  EXPECT_FALSE(cfg_is_on("internal_hov_disable_skipping_of_read_sdc_dont_cache", false));
  // Verified: two updates.
  cfg_set_on("velmo_verify_skipped_read_sdc");
  host::clear_calls();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_EQ(host::hov::constraint_skips(), skips + 2);
  EXPECT_EQ(host::hov::constraint_reads(), reads + 2);
  EXPECT_EQ(stale_marks(), 1);
  // Without its dump switch the check writes no timing graph.
  EXPECT_THAT(host::call_lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("dump_dot"))));
  // A host switch the caller had on stays on.
  cfg_set_on("internal_hov_disable_skipping_of_read_sdc_dont_cache");
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_TRUE(cfg_is_on("internal_hov_disable_skipping_of_read_sdc_dont_cache", false));
  // The hold fixing's first call runs it too.
  host::swavo::set_spar_modified_atom_ids({a->get_id()});
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_TRUE(SWAVO_RECOMPILE_OP::get_spar_modified_atom_ids().empty());
}

TEST_F(ParasiticHoldFixTest, OneFailureTooManyStopsTheCornerAndTheChain) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(120);
  // One failure past the limit: nothing is fixed and no later corner is
  // checked.
  cfg_set_int_value("route_fixup_flow_parasitics_max_num_failures_to_fix", 0);
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  std::size_t mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_EQ(lines_from(mark, "Thread 0: Exceeded maximum number of failures to fix. Stop parasitics.").size(), 1u);
  const auto lines = host::debug::texts();
  const auto stop = std::find(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(),
                              "Thread 0: Exceeded maximum number of failures to fix. Stop parasitics.");
  EXPECT_TRUE(std::none_of(stop, lines.end(), [](const std::string& l) { return l.rfind("Checking corner", 0) == 0; }));
  EXPECT_TRUE(lines_from(mark, "Added 5 wires").empty());
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  request();
  const std::vector<int> still = hold_slacks();
  EXPECT_LT(*std::min_element(still.begin(), still.end()), 0);
  // At the limit it is fixed.
  cfg_set_int_value("route_fixup_flow_parasitics_max_num_failures_to_fix", 1);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_TRUE(lines_from(mark, "Thread 0: Exceeded maximum").empty());
  EXPECT_EQ(lines_from(mark, "Added 5 wires to fix this failure.").size(), 1u);
}

// Without a limit set, a corner takes 400 failures, 200 when the corners
// are serialized: forced, each of 404 connections is a failure unless it is
// offered no stub (each is offered one whose parent is outside the routing,
// so nothing changes).
TEST_F(ParasiticHoldFixTest, TheDefaultFailureLimitIsHalvedWhenCornersAreSerialized) {
  chain = 98;
  wire_fanout_limit = 1;
  build({Corner::slow(), Corner::fast()});
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  int outside = -1;
  for (int h = 0; h < kem->get_num_re_hops() && outside < 0; ++h)
    if (kem->is_re_element_free(h)) outside = h;
  ASSERT_GE(outside, 0);
  // The first `dropped` connections the search meets get no stub at all.
  std::size_t dropped = 0;
  std::vector<const VOK_ATOM_ITERM*> without;
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM* t) {
    if (std::find(without.begin(), without.end(), t) == without.end() && without.size() < dropped) without.push_back(t);
    if (std::find(without.begin(), without.end(), t) != without.end()) {
      list.clear();
      return;
    }
    XAB_DANGLING_RE_DELAY c{};
    c.node = outside;
    c.stub_gid = 0xFFFFFFFFu;
    c.rise = c.fall = std::numeric_limits<float>::max();
    list = {c};
  });
  cfg_set_on("force_hold_parasitics_fixing");
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  // The connections each checked corner's search looked at.
  const auto seen = [](std::size_t from) {
    std::vector<int> out;
    const auto lines = host::debug::texts();
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind("Checking corner", 0) == 0)
        out.push_back(0);
      else if (!out.empty() && lines[i].rfind("Thread 0: Fixing hold slack of ", 0) == 0)
        ++out.back();
    return out;
  };
  const std::string stop = "Thread 0: Exceeded maximum number of failures to fix. Stop parasitics.";
  // The pass ends with the routing's fan-out check: a's wires branch more
  // than the device's limit of one allows, an internal error unless the
  // check is told not to assert.
  host::testing::expect_internal_error([&] { VELMO_FINALIZE_PARASITICS::run(env, {}, 0); });
  cfg_set_on("velmo_prevent_fanout_limit_check_assert");
  // 400 failures at each corner: both are searched whole.
  dropped = 4;
  std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(seen(mark), (std::vector<int>{404, 404}));
  EXPECT_TRUE(lines_from(mark, stop).empty());
  // Each failure's one candidate, however long, hangs below no routing node:
  // it is passed over, so none suffices and nothing is attached. (A parent
  // at routing node 0 is no case of its own: node 0 is the first net's
  // source, never a wire.)
  EXPECT_EQ(lines_from(mark, "Parent GID 4294967295 is in BBIC region. Skip.").size(), 800u);
  EXPECT_EQ(lines_from(mark, "Suggested dangling wires are not sufficient fix hold. Trying anyway.").size(), 800u);
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  // 401: the last one stops the first corner's search and the chain.
  dropped = 3;
  without.resize(3);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(seen(mark), std::vector<int>{404});
  EXPECT_EQ(lines_from(mark, stop).size(), 1u);
  // Serialized: the 201st failure stops it (after the three without a stub,
  // the first the search meets).
  cfg_set_on("parasitic_fixup_serialize_kem_corners");
  cfg_set_off("route_fixup_parasitics_run_incremental_hep");
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  host::xab::set_candidate_hook(nullptr);
  EXPECT_EQ(lines_from(mark, stop).size(), 1u);
  EXPECT_EQ(seen(mark), std::vector<int>{204});
  EXPECT_TRUE(lines_from(mark, "Parent GID ").empty());
}

// A pass that added wires at its slow corner and then stops at the fast one
// ends the chain there: no further pass starts.
TEST_F(ParasiticHoldFixTest, APassWithWiresThatStopsEndsTheChain) {
  with_pipeline = true;
  build({Corner::slow(), Corner::fast()});
  // b fails at both corners, p only at the fast one.
  make_hold_fail(700);
  make_hold_fail(10, p);
  const std::vector<int> of_b = hold_slacks();
  ASSERT_LT(of_b[0], 0);
  ASSERT_GT(hold_slacks(p)[0], 0);
  cfg_set_int_value("route_fixup_flow_parasitics_worst_case_slack_to_fix", -2000);
  cfg_set_int_value("route_fixup_flow_parasitics_max_num_failures_to_fix", 1);
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    if (!list.empty()) list[0].rise = list[0].fall = 1e-9f;
  });
  VOK_RE_PRESSLACK_CONTAINER& kept = VOK_CHIP_DB_ENTRY::current()->get_preserved_router_slacks();
  kept.clear();
  const std::size_t mark = host::debug::texts().size();
  host::clear_calls();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  host::xab::set_candidate_hook(nullptr);
  // The pass that stopped is the chain's last: it keeps the sensitive slacks.
  EXPECT_FALSE(kept.records().empty());
  EXPECT_EQ(lines_from(mark, "Added 1 wires to fix this corner.").size(), 1u);
  EXPECT_EQ(lines_from(mark, "Thread 0: Exceeded maximum number of failures to fix. Stop parasitics.").size(), 1u);
  EXPECT_EQ(lines_from(mark, "Checking corner ").size(), 2u);
  EXPECT_EQ(lines_from(mark, "1 dangling wires were added to fix hold failures.").size(), 1u);
  // One wire is a change: the port models and the delays of its driver are
  // brought up to date once, so that the timing kept from here on includes
  // the wire.
  const auto calls = host::call_names();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("WEXAN_ENV::run_w3j3")), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("XAB_DELAY_ANNOTATOR::rebuild_netlist_for_atoms")), 1);
}

TEST_F(ParasiticHoldFixTest, SerializedCornersWriteTheirResultsAndAPassWithWiresEndsAtItsCorner) {
  build({Corner::slow(), Corner::fast()});
  cfg_set_on("parasitic_fixup_serialize_kem_corners");
  cfg_set_off("route_fixup_parasitics_run_incremental_hep");
  host::clear_calls();
  std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  auto names = host::call_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("KEM_MANAGER::write_kem_netlist_to_disk")), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("KEM_MANAGER::write_kem_corners_to_disk")), 1);
  EXPECT_EQ(lines_from(mark, "Checking corner").size(), 2u);
  // One corner in memory at a time: the timing is never built for several.
  for (const std::string& l : host::call_lines())
    if (l.rfind("WEXAN_ENV::get_hov_utility_or_create_if_necessary(0, 3, [", 0) == 0) {
      EXPECT_GT(l.find(", ", l.find('[')), l.find(']')) << l;
    }
  // The later corner, once on disk, is out of memory.
  const auto& loaded = KEM_MANAGER::get()->get_kem_netlist()->get_corner_manager()->get_loaded_corners();
  EXPECT_TRUE(std::none_of(loaded.begin(), loaded.end(),
                           [](const KEM_TIMING_MODEL& m) { return m.get_corner() == KEM_TIMING_MODEL::FAST; }));
  // Wires at the (fast) second corner end the pass there; the next pass
  // runs over the window that follows, its first corner writing the netlist.
  make_hold_fail(60);
  host::clear_calls();
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_EQ(lines_from(mark, "Checking corner"),
            (std::vector<std::string>{"Checking corner slow_900V_100cc", "Checking corner fast_900V_-40cc",
                                      "Checking corner slow_900V_100cc", "Checking corner fast_900V_-40cc"}));
  EXPECT_EQ(lines_from(mark, "Stop this round of hold parasitic fixing").size(), 1u);
  names = host::call_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("KEM_MANAGER::write_kem_netlist_to_disk")), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("KEM_MANAGER::write_kem_corners_to_disk")), 1);
  // With the incremental annotation on, wires in serialized mode are an
  // internal error.
  cfg_set_on("route_fixup_parasitics_run_incremental_hep");
  make_hold_fail(60);
  host::testing::expect_internal_error([&] { VELMO_FINALIZE_PARASITICS::run(env, {}, 0); });
}

TEST_F(ParasiticHoldFixTest, StubsOutsideTheRegionOrBlacklistedAreNeverAttached) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(120);
  // Every routed wire in another region than the free ones: no stub fits.
  for (unsigned gid : routed_gids()) host::wexan::set_routing_region(gid, 1);
  std::size_t mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  const std::vector<std::string> skipped = lines_from(mark, "Child GID ");
  ASSERT_FALSE(skipped.empty());
  EXPECT_EQ(lines_from(mark, "Added 0 wires to fix this failure.").size(), lines_from(mark, "Added ").size() / 2);
  EXPECT_TRUE(lines_from(mark, "Added 5 wires").empty());
  // The same wires blacklisted instead: never offered as stubs.
  for (unsigned gid : routed_gids()) host::wexan::set_routing_region(gid, 0);
  auto* blacklisting = const_cast<WUMP_BLACKLISTING*>(host::device::die_info()->get_blacklisting());
  for (const std::string& line : skipped) {
    unsigned gid = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "Child GID %u", &gid), 1);
    blacklisting->add_routing_gid(gid);
  }
  mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_FALSE(lines_from(mark, "Found no dangling wire to fix hold. Skip.").empty());
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  request();
  const std::vector<int> after = hold_slacks();
  EXPECT_LT(*std::min_element(after.begin(), after.end()), 0);
}

TEST_F(ParasiticHoldFixTest, AMovedPipelineRegisterIsTaintedAndACookieMismatchIsCaught) {
  with_pipeline = true;
  build({Corner::slow(), Corner::fast()});
  host::swavo::set_post_spar_incremental_hep(true);
  cfg_set_on("velmo_force_read_sdc_after_post_spar_incremental_hep");
  const std::string moved = "WEXAN_ENV::indicate_that_atom_netlist_is_modified(" + std::to_string(p->get_id()) +
                            ", false, false)";
  host::clear_calls();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_THAT(host::call_lines(), ::testing::Not(::testing::Contains(moved)));
  // Another atom recorded at p's location: p moved.
  host::swavo::set_placed_zota_atom_id(p->get_location_index(), static_cast<unsigned>(a->get_id()));
  host::clear_calls();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_THAT(host::call_lines(), ::testing::Contains(moved));
  // Named only at debug level 3.
  const std::string named = "SPAR found modified ZOTA atom id " + std::to_string(p->get_id()) + ": " + p->get_string_hpath();
  EXPECT_THAT(host::debug::texts(), ::testing::Not(HasDebugLine(named)));
  host::debug::set_level("VELMO", 3);
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_THAT(host::debug::texts(), HasDebugLine(named));
  host::debug::set_level("VELMO", 2);
  // Verification with slacks that differ after the forced read: a debug
  // line when forced, an internal error otherwise.
  cfg_set_on("velmo_verify_skipped_read_sdc");
  host::script::queue<std::uint64_t>("sta_debug_compute_outgoing_slack_cookie").push(1).push(2);
  std::size_t mark = host::debug::texts().size();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_EQ(lines_from(mark, "cookies don't match, but not asserting").size(), 1u);
  cfg_set_off("velmo_force_read_sdc_after_post_spar_incremental_hep");
  host::swavo::set_spar_modified_atom_ids({a->get_id()});
  host::script::queue<std::uint64_t>("sta_debug_compute_outgoing_slack_cookie").push(1).push(2);
  const HOST_INTERNAL_ERROR e =
      host::testing::expect_internal_error([&] { VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env); });
  EXPECT_THAT(e.condition, ::testing::HasSubstr("cookies don't match before/after skipping read_sdc"));
  // Equal cookies pass.
  host::swavo::set_spar_modified_atom_ids({a->get_id()});
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  // An unplaced pipeline register has no place to have moved from, whatever
  // is recorded for no location.
  p->set_location(0xFFFFFFFFu, 0);
  host::swavo::set_placed_zota_atom_id(-1, static_cast<unsigned>(a->get_id()));
  host::swavo::set_spar_modified_atom_ids({a->get_id()});
  host::clear_calls();
  EXPECT_TRUE(VELMO_FINALIZE_PARASITICS::run_incremental_hep_after_spar(env));
  EXPECT_THAT(host::call_lines(), ::testing::Not(::testing::Contains(moved)));
}

// b inside partition A, a in the top partition. Fixing within partitions
// only, the search skips the failure. A preserved: its routing,
// which holds the whole a->b connection, may not change, yet their common
// ancestor may, so the failure is dropped by the locked-routing rule. The top
// preserved too: dropped before any candidate by the ancestor rule. Both
// modifiable: fixed, the wires kept with the common ancestor.
// Wires of a failure outside every partition's netlist are left out of the
// root's list when the root may not change; no design here gets there: an
// atom no partition's netlist lists has its routing in the root's share, so
// a read-only root locks the failing connection's wires and the failure is
// dropped before a wire is added.
TEST_F(ParasiticHoldFixTest, PreservedPartitionsKeepTheirRouting) {
  b_in_box = true;
  build({Corner::slow(), Corner::fast()});
  const JOV_PARTITION* top = top_partition();
  const PARTITION_BUILDER part_a = partition("A", *box).preserved("final");
  make_hold_fail(120);
  const auto still_failing = [&] {
    request();
    const std::vector<int> now = hold_slacks();
    return *std::min_element(now.begin(), now.end()) < 0;
  };
  // Within partitions only: the search passes the a->b failure over.
  cfg_set_on("hold_parasitics_fixing_routing_within_partition_only");
  std::size_t mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  const auto crossing = [&] {
    const auto lines = host::debug::texts();
    return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(), [](const std::string& l) {
      return l.find(": Not fixing hold violations crossing partitions. Skip.") != std::string::npos;
    });
  };
  EXPECT_GT(crossing(), 0);
  EXPECT_TRUE(lines_from(mark, "Fixing hold slack of").empty());
  // By default the search crosses partitions.
  host::cfg::unset("hold_parasitics_fixing_routing_within_partition_only");

  mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_EQ(crossing(), 0);
  EXPECT_FALSE(lines_from(mark, "This hold failure is not fixable in this partition. Skip.").empty());
  EXPECT_TRUE(lines_from(mark, "This hold failure is not fixable by PR requirement.").empty());
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  EXPECT_TRUE(still_failing());
  // A stub the preserved partition's routing holds ends the failure too,
  // even under a parent wire that may change (here one of the input's
  // connection into a, in the top partition's share).
  std::set<unsigned> kept_by_a;
  {
    const std::unique_ptr<VOK_RE_ROUTING> share = JOV_ROUTING_SPLITTER::get_routing_for_partition(part_a.operator->());
    ASSERT_TRUE(share);
    for (int id = 0; id < share->forest().num_slots(); ++id)
      if (share->is_live(id) && share->get_value(id) < -1) kept_by_a.insert(static_cast<unsigned>(share->get_value(id)));
  }
  ASSERT_FALSE(kept_by_a.empty());
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const VOK_RE_ROUTING* routing = VOK_CHIP_DB_ENTRY::current()->get_routing();
  std::set<unsigned> into_a;
  for (int sink : routing->get_sink_nodes(a->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0)))
    for (int id = routing->forest().parent(sink); id >= 0; id = routing->forest().parent(id))
      if (routing->get_value(id) < -1) into_a.insert(static_cast<unsigned>(routing->get_value(id)));
  int free_parent = -1;
  for (int h = 0; h < kem->get_num_re_hops() && free_parent < 0; ++h)
    if (!kem->is_re_element_free(h) && into_a.count(kem->get_re_element_gid(h))) free_parent = h;
  ASSERT_GE(free_parent, 0);
  ASSERT_EQ(kept_by_a.count(kem->get_re_element_gid(free_parent)), 0u);
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    if (list.empty()) return;
    list.resize(1);
    list[0].node = free_parent;
    list[0].stub_gid = *kept_by_a.begin();
    list[0].rise = list[0].fall = 1e-9f;
  });
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  host::xab::set_candidate_hook(nullptr);
  EXPECT_FALSE(lines_from(mark, "This hold failure is not fixable in this partition. Skip.").empty());
  EXPECT_TRUE(lines_from(mark, "Suggested dangling wires are not sufficient").empty());
  EXPECT_TRUE(still_failing());

  top_partition().preserved("final");
  mark = host::debug::texts().size();
  EXPECT_FALSE(VELMO_FINALIZE_PARASITICS::run(env, {}, 0));
  EXPECT_FALSE(lines_from(mark, "This hold failure is not fixable by PR requirement. Skip.").empty());
  EXPECT_TRUE(lines_from(mark, "This hold failure is not fixable in this partition.").empty());
  EXPECT_TRUE(still_failing());

  top_partition().recompiled();
  PARTITION_BUILDER(part_a).recompiled();
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_TRUE(lines_from(mark, "This hold failure is not fixable").empty());
  EXPECT_FALSE(still_failing());
  EXPECT_FALSE(top->get_state()->get_reserved_re_ids().empty());
  EXPECT_TRUE(part_a->get_state()->get_reserved_re_ids().empty());
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;
}

// A failure inside a partition that may change: its stubs go to that
// partition's routing-element list, not to the top's. An excluded timing
// edge is never examined, however it fails.
TEST_F(ParasiticHoldFixTest, StubsInsideAPartitionAreThePartitionsAndExcludedEdgesAreNotSearched) {
  ab_in_box = true;
  build({Corner::slow(), Corner::fast()});
  const PARTITION_BUILDER part_a = partition("A", *box).recompiled();
  KEM_MANAGER::get()->delete_kem_netlist_in_memory();
  request();
  make_hold_fail(120);
  const JOV_PARTITION* top = top_partition();
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  // Excluded: not looked at, even when every edge is.
  const KEM_EDGE* e = edge_into(b, DB_INPUT_PORT_DATA_IN);
  const auto exclude = [&](bool on) {
    KEM_MANAGER::get()->get_kem_netlist()->set_edge_excluded(e->get_id(), on);
    host::sta::expect_full_analysis();
    request();
  };
  exclude(true);
  cfg_set_on("force_hold_parasitics_fixing");
  std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  const std::string b_id =
      "iterm node id = " + std::to_string(b->get_id()) + " with source node id = " + std::to_string(a->get_id()) + "...";
  const auto examined = lines_from(mark, "Thread 0: Fixing hold slack of ");
  EXPECT_FALSE(examined.empty());
  for (const std::string& l : examined) EXPECT_EQ(l.find(b_id), std::string::npos) << l;
  cfg_set_off("force_hold_parasitics_fixing");
  exclude(false);
  make_hold_fail(120);
  const std::size_t top_before = top->get_state()->get_reserved_re_ids().size();
  const std::size_t a_before = part_a->get_state()->get_reserved_re_ids().size();
  // Included again: fixed, the wires A's.
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  const std::size_t added = part_a->get_state()->get_reserved_re_ids().size() - a_before;
  EXPECT_GT(added, 0u);
  EXPECT_EQ(top->get_state()->get_reserved_re_ids().size(), top_before);
  request();
  for (int s : hold_slacks()) EXPECT_GE(s, 0);
}

// Wires limited to one fan-out: no wire of the failing route takes a stub,
// yet every candidate is tried. Limited to two: each wire takes one stub,
// the refusals at one parent do not end the failure's other candidates.
// A parent next to the root of its tree may have a wider limit than deeper.
TEST_F(ParasiticHoldFixTest, AParentAtItsFanoutLimitTakesNoStub) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(120);
  const VOK_RE_ROUTING* routing = VOK_CHIP_DB_ENTRY::current()->get_routing();
  const WUMP_ROUTE_INFO* info = host::device::die_info()->get_route_info();
  // The wire nodes of the routing and their fan-outs.
  const auto wire_fanouts = [&] {
    std::map<int, int> out;
    for (int id = 0; id < routing->forest().num_slots(); ++id) {
      if (!routing->is_live(id) || routing->get_value(id) >= -1) continue;
      const int kind = static_cast<int>(info->get_dev_element_from_gid(static_cast<unsigned>(routing->get_value(id))));
      if (kind == dev_kind::H_WIRE || kind == dev_kind::V_WIRE)
        out[id] = routing->get_num_children(id, VOK_RE_ROUTING_ZOTA_SKIP{});
    }
    return out;
  };
  const std::map<int, int> before = wire_fanouts();
  ASSERT_FALSE(before.empty());
  dev_set_element_int_datum(dev_kind::H_WIRE, 21, 1);
  dev_set_element_int_datum(dev_kind::V_WIRE, 21, 1);
  std::size_t mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_GT(lines_from(mark, "Seeing fanout limit of 1 for node id ").size(), 1u);
  EXPECT_EQ(lines_from(mark, "0 dangling wires were added").size(), 1u);
  EXPECT_EQ(wire_fanouts(), before);

  dev_set_element_int_datum(dev_kind::H_WIRE, 21, 2);
  dev_set_element_int_datum(dev_kind::V_WIRE, 21, 2);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_FALSE(lines_from(mark, "Seeing fanout limit of 2 for node id ").empty());
  int grown = 0;
  for (const auto& [id, fanout] : wire_fanouts()) {
    const int was = before.count(id) ? before.at(id) : 0;
    if (fanout > was) {
      EXPECT_LE(fanout, 2) << "wire node " << id;
      ++grown;
    }
  }
  EXPECT_GE(grown, 2);
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;

  // LAB routing elements have no limit of their own: one deeper than the
  // root's first takes a stub. Limited to one fan-out, one the root feeds (or
  // the root itself) starts the fabric and takes up to five, one deeper
  // keeps its own limit.
  make_hold_fail(120);
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  int near_hop = -1, deep_hop = -1;
  for (int h = 0; h < kem->get_num_re_hops(); ++h) {
    if (kem->is_re_element_free(h)) continue;
    const unsigned g = kem->get_re_element_gid(h);
    if (static_cast<int>(info->get_dev_element_from_gid(g)) != dev_kind::LAB_RE) continue;
    for (int id = 0; id < routing->forest().num_slots(); ++id) {
      if (!routing->is_live(id) || static_cast<unsigned>(routing->get_value(id)) != g) continue;
      if (routing->get_num_children(id, VOK_RE_ROUTING_ZOTA_SKIP{}) != 1) continue;
      const int up = routing->get_parent(id, VOK_RE_ROUTING_ZOTA_SKIP{});
      const bool near = up < 0 || routing->get_parent(up, VOK_RE_ROUTING_ZOTA_SKIP{}) < 0;
      (near ? near_hop : deep_hop) = h;
    }
  }
  ASSERT_GE(near_hop, 0);
  ASSERT_GE(deep_hop, 0);
  int hop = deep_hop;
  host::xab::set_candidate_hook([&](std::vector<XAB_DANGLING_RE_DELAY>& list, const VOK_ATOM_ITERM*) {
    if (list.empty()) return;
    list.resize(1);
    list[0].node = hop;
    list[0].rise = list[0].fall = 1e-9f;
  });
  cfg_set_int_value("route_fixup_flow_parasitics_num_parallel_threads", 1);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_TRUE(lines_from(mark, "Seeing fanout limit of ").empty());
  EXPECT_FALSE(lines_from(mark, "Added 1 wires to fix this failure.").empty());
  dev_set_element_int_datum(dev_kind::LAB_RE, 21, 1);
  make_hold_fail(120);
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  EXPECT_FALSE(lines_from(mark, "Seeing fanout limit of 1 for node id ").empty());
  EXPECT_FALSE(lines_from(mark, "Added 0 wires to fix this failure.").empty());
  hop = near_hop;
  mark = host::debug::texts().size();
  VELMO_FINALIZE_PARASITICS::run(env, {}, 0);
  host::xab::set_candidate_hook(nullptr);
  EXPECT_TRUE(lines_from(mark, "Seeing fanout limit of ").empty());
  EXPECT_FALSE(lines_from(mark, "Added 1 wires to fix this failure.").empty());
}

}  // namespace

// The facade's route in the hold fix-up flow: a failure too big for stubs is
// re-routed with a minimum-delay budget; nothing failing, nothing re-routed.
TEST_F(ParasiticHoldFixTest, TheHoldFixReRouteMeetsItsBudgetAndFillsTheSparList) {
  build({Corner::slow(), Corner::fast()});
  SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
  TIBEX_VPR_FACADE f;
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 0);
  EXPECT_TRUE(SWAVO_RECOMPILE_OP::get_spar_modified_atom_ids().empty());

  make_hold_fail(300);
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const int before = kem->get_edge_delay_ps(*edge_into(b, DB_INPUT_PORT_DATA_IN), -1);
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  EXPECT_TRUE(host::hold_reroute::last_reports().empty());
  EXPECT_EQ(SWAVO_RECOMPILE_OP::get_spar_modified_atom_ids(), std::vector<unsigned>{static_cast<unsigned>(b->get_id())});
  request();
  kem = KEM_MANAGER::get()->get_kem_netlist();
  EXPECT_GE(kem->get_edge_delay_ps(*edge_into(b, DB_INPUT_PORT_DATA_IN), -1), before + 300);
  for (int s : hold_slacks()) EXPECT_GE(s, 0);
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;
  // Outside the fix-up flow the route re-routes nothing.
  SWAVO_RECOMPILE_OP::parse_recompile_argument("");
  make_hold_fail(300);
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  const std::vector<int> after = hold_slacks();
  EXPECT_LT(*std::min_element(after.begin(), after.end()), 0);
  // Back in the flow, a failed implement step is undone and reported; the
  // connection keeps failing and is named.
  SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
  host::script::queue<int>("DUX::implement").push(4);
  const VOK_ATOM_ITERM* d = b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0);
  const std::vector<std::int32_t> routed_before = path_of(d);
  ASSERT_FALSE(routed_before.empty());
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 0);
  EXPECT_THAT(host::hold_reroute::last_reports(),
              ::testing::Contains("hold-fix re-route pass 1 undone (status 4, 1 connections)"));
  EXPECT_EQ(path_of(d), routed_before);
  ASSERT_EQ(host::hold_reroute::still_failing_held().size(), 1u);
  EXPECT_EQ(host::hold_reroute::still_failing_held()[0].first, b->get_string_hpath());
}

// An output endpoint, b's connection into the output buffer, failing hold
// by `deficit` with `room` of setup room, both as the re-route measures them
// (the worst corner, in slow-corner ps). Returns the failing connection.
const VOK_ATOM_ITERM* ParasiticHoldFixTest::output_endpoint(int room, int deficit, const std::function<void()>& first) {
  build({Corner::slow(), Corner::fast()});
  if (first) first();
  VOK_ATOM_NODE* pad = n->find("out");
  const VOK_ATOM_ITERM* into = n->find("out~obuf")->get_input_term_by_type(DB_INPUT_PORT_BOX, 0);
  auto analyse = [&] {
    env->indicate_that_atom_netlist_is_modified();
    request();
  };
  host::timing::set_io_delay(pad->get_id(), {"clk", 0, 0});
  analyse();
  const int setup0 = slow_ps(into, true), hold0 = slow_ps(into, false);
  int max_delay = setup0 - room, min_delay = -(hold0 + deficit);
  for (int step = 0; step < 40 && (slow_ps(into, true) != room || slow_ps(into, false) != -deficit); ++step) {
    host::timing::set_io_delay(pad->get_id(), {"clk", max_delay, min_delay});
    analyse();
    // A ps of I/O delay moves a faster corner's slack by more than one
    // slow-corner ps: steps of two thirds of the error, at least one ps.
    auto step_of = [](int error) { return error / 3 * 2 != 0 ? error / 3 * 2 : (error > 0 ? 1 : -1); };
    if (slow_ps(into, true) != room) max_delay += step_of(slow_ps(into, true) - room);
    if (slow_ps(into, false) != -deficit) min_delay += step_of(-deficit - slow_ps(into, false));
  }
  EXPECT_EQ(slow_ps(into, true), room);
  EXPECT_EQ(slow_ps(into, false), -deficit);
  SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
  return into;
}

// More deficit than room: the first pass takes the connection with the
// setup room as its cap, so its setup still passes, and most of the room
// (here no detour adds exactly the room), and names it as held back for
// setup.
TEST_F(ParasiticHoldFixTest, TheHoldFixReRouteTakesAnOutputEndpointNoFurtherThanItsSetupRoom) {
  const VOK_ATOM_ITERM* into = output_endpoint(230, 400);
  TIBEX_VPR_FACADE f;
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  for (const std::string& r : host::hold_reroute::last_reports()) {
    EXPECT_EQ(r.find("over their setup cap"), std::string::npos) << r;
    EXPECT_EQ(r.find("minimum delay budget"), std::string::npos) << r;
  }
  using HELD = std::vector<std::pair<std::string, host::hold_reroute::HELD_REASON>>;
  EXPECT_EQ(host::hold_reroute::still_failing_held(),
            (HELD{{into->get_my_node()->get_string_hpath(), host::hold_reroute::HELD_REASON::SETUP}}));
  request();
  EXPECT_GE(slow_ps(into, true), 0);
  EXPECT_LE(slow_ps(into, true), 60);
  EXPECT_LT(slow_ps(into, false), 0);
}

// Without any setup room (none left, or setup failing already) a detour
// cannot help: the connection is named as held back for setup but left out
// of the re-route and of its count, its routing and the changed-atom list
// as they were.
TEST_F(ParasiticHoldFixTest, AnOutputEndpointWithoutSetupRoomIsLeftOutOfTheReRoute) {
  for (const int room : {0, -100}) {
    SCOPED_TRACE(room);
    const VOK_ATOM_ITERM* into = output_endpoint(room, 300);
    const std::vector<std::int32_t> routed_before = path_of(into);
    ASSERT_FALSE(routed_before.empty());
    TIBEX_VPR_FACADE f;
    ASSERT_TRUE(f.route());
    EXPECT_EQ(host::hold_reroute::last_rerouted(), 0);
    EXPECT_TRUE(host::hold_reroute::last_reports().empty());  // no step tried, none undone
    EXPECT_TRUE(SWAVO_RECOMPILE_OP::get_spar_modified_atom_ids().empty());
    EXPECT_EQ(path_of(into), routed_before);
    using HELD = std::vector<std::pair<std::string, host::hold_reroute::HELD_REASON>>;
    EXPECT_EQ(host::hold_reroute::still_failing_held(),
              (HELD{{into->get_my_node()->get_string_hpath(), host::hold_reroute::HELD_REASON::SETUP}}));
    request();
    EXPECT_EQ(slow_ps(into, true), room);
    EXPECT_EQ(slow_ps(into, false), -300);
    TearDown();
    SetUp();
  }
}

// Two endpoints in the first step, b's data input (plenty of room) and the
// output endpoint (1 ps of room, its delay annotated 120 ps below what its
// routing gives, so that any route it gets is past its cap): the step fails
// and goes on in halves. The first half (b's input) stands; the second is
// undone back to where the first half left the routing, so b's detour is
// still in place when the next step starts. (A step starts with no undo
// records, those of the steps before are dropped once they stand: only an
// undo within a step could reach back past what stood. The timing update
// after each undo finds nothing to do here, the engine's restore having
// brought the analysis up to date; and in a step that stands every taken
// connection comes back routed, so the paths of other statuses the cap
// check passes over are never one of them.)
TEST_F(ParasiticHoldFixTest, AnOverCapUndoInTheSecondHalfKeepsTheFirstHalfsDetour) {
  const VOK_ATOM_ITERM* into = over_cap_output_endpoint();
  const VOK_ATOM_ITERM* d = b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0);
  const std::vector<std::int32_t> d_before = path_of(d), into_before = path_of(into);
  std::vector<std::vector<std::int32_t>> d_at;  // b's input's routing as each implement starts
  DUX::set_implement_observer([&] { d_at.push_back(path_of(d)); });
  host::script::queue<int>("DUX::implement").push(4);
  host::hold_reroute::run();
  DUX::set_implement_observer(nullptr);
  EXPECT_THAT(host::hold_reroute::last_reports(),
              ::testing::Contains("hold-fix re-route pass 1 undone (status 4, 2 connections)"));
  EXPECT_THAT(host::hold_reroute::last_reports(),
              ::testing::Contains(
                  "hold-fix re-route pass 1 undone (1 of 1 connections over their setup cap keep their routing)"));
  EXPECT_THAT(host::hold_reroute::last_reports(),
              ::testing::Contains(
                  "hold-fix re-route pass 2 undone (1 of 1 connections over their setup cap keep their routing)"));
  // The failed step, b's input alone, the output endpoint alone (undone),
  // then the next step: the output endpoint again.
  ASSERT_EQ(d_at.size(), 4u);
  EXPECT_FALSE(d_at[2].empty());
  EXPECT_NE(d_at[2], d_before);
  EXPECT_EQ(d_at[3], d_at[2]);
  EXPECT_EQ(path_of(d), d_at[2]);
  EXPECT_EQ(path_of(into), into_before);
  request();
  for (int s : hold_slacks()) EXPECT_GE(s, 0);
}

// The same two endpoints in one step that stands: the output endpoint's
// route is past its cap, so the step is undone and taken again without it;
// b's input keeps its detour, the output endpoint its old routing.
TEST_F(ParasiticHoldFixTest, AConnectionPastItsCapLeavesItsStepAndTheOthersStand) {
  const VOK_ATOM_ITERM* into = over_cap_output_endpoint();
  const VOK_ATOM_ITERM* d = b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0);
  const std::vector<std::int32_t> d_before = path_of(d), into_before = path_of(into);
  host::hold_reroute::run();
  EXPECT_THAT(host::hold_reroute::last_reports(),
              ::testing::Contains(
                  "hold-fix re-route pass 1 undone (1 of 2 connections over their setup cap keep their routing)"));
  EXPECT_NE(path_of(d), d_before);
  EXPECT_EQ(path_of(into), into_before);
  request();
  for (int s : hold_slacks()) EXPECT_GE(s, 0);
}

// Room for the whole deficit: the detour meets hold; when its step fails,
// the connection is out of reach, not held back for setup.
TEST_F(ParasiticHoldFixTest, AnOutputEndpointWithRoomForItsWholeDeficitIsNotHeldForSetup) {
  const VOK_ATOM_ITERM* into = output_endpoint(300, 300);
  host::script::queue<int>("DUX::implement").push(4);
  TIBEX_VPR_FACADE f;
  ASSERT_TRUE(f.route());
  using HELD = std::vector<std::pair<std::string, host::hold_reroute::HELD_REASON>>;
  EXPECT_EQ(host::hold_reroute::still_failing_held(),
            (HELD{{into->get_my_node()->get_string_hpath(), host::hold_reroute::HELD_REASON::OUT_OF_REACH}}));
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  EXPECT_TRUE(host::hold_reroute::still_failing_held().empty());
  request();
  EXPECT_GE(slow_ps(into, true), 0);
  EXPECT_GE(slow_ps(into, false), 0);
}

// 100 ps more deficit than room: the detour still takes the whole room, the
// window's top being asked first (with 440 ps of room the cheapest detour
// of the window stops 20 ps short of it).
TEST_F(ParasiticHoldFixTest, AnOutputEndpointShortOfRoomGainsTheRoom) {
  for (const int room : {300, 440}) {
    SCOPED_TRACE(room);
    const VOK_ATOM_ITERM* into = output_endpoint(room, room + 100);
    TIBEX_VPR_FACADE f;
    ASSERT_TRUE(f.route());
    request();
    EXPECT_GE(slow_ps(into, true), 0);
    EXPECT_EQ(slow_ps(into, false), -100);
    TearDown();
    SetUp();
  }
}

// A room exactly equal to the deficit is a room no larger than it: the
// window runs from three quarters of the room up to all of it, not the one
// value old + room, which no detour has here. The endpoint gains most of its
// room and its setup still passes.
TEST_F(ParasiticHoldFixTest, ARoomEqualToTheDeficitGetsTheWideWindow) {
  const VOK_ATOM_ITERM* into = output_endpoint(240, 240);
  TIBEX_VPR_FACADE f;
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  EXPECT_THAT(host::hold_reroute::last_reports(), ::testing::Not(::testing::Contains(::testing::HasSubstr("minimum delay"))));
  request();
  EXPECT_GE(slow_ps(into, true), 0);
  EXPECT_GE(slow_ps(into, false), -60);
}

// A later step that meets no detour in its window leaves the one an earlier
// step made: a hold fix never shortens a connection.
TEST_F(ParasiticHoldFixTest, ALaterStepKeepsTheDetourAnEarlierStepMade) {
  const VOK_ATOM_ITERM* into = output_endpoint(250, 250);
  TIBEX_VPR_FACADE f;
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  request();
  EXPECT_GE(slow_ps(into, false), -60);
}

// In a partitioned design the re-route leaves a connection into a preserved
// partition alone and names it as the partition's; recompiled, the same
// connection into the box gets its detour from the driver outside and the
// routing stays complete.
TEST_F(ParasiticHoldFixTest, TheHoldFixReRouteLeavesWhatAPreservedPartitionKeeps) {
  b_in_box = true;
  build({Corner::slow(), Corner::fast()});
  const PARTITION_BUILDER part_a = partition("A", *box).recompiled();
  // The timing netlist built anew sees which atoms may change.
  KEM_MANAGER::get()->delete_kem_netlist_in_memory();
  request();
  make_hold_fail(300);
  SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
  TIBEX_VPR_FACADE f;
  ASSERT_TRUE(f.route());
  using HELD = std::vector<std::pair<std::string, host::hold_reroute::HELD_REASON>>;
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  EXPECT_TRUE(host::hold_reroute::still_failing_held().empty());
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;
  // Preserved, with hold failing again on the detour.
  PARTITION_BUILDER(part_a).preserved("final");
  KEM_MANAGER::get()->delete_kem_netlist_in_memory();
  request();
  make_hold_fail(300);
  ASSERT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 0);
  EXPECT_EQ(host::hold_reroute::still_failing_held(),
            (HELD{{b->get_string_hpath(), host::hold_reroute::HELD_REASON::PARTITION}}));
}

// Routing a preserved partition reserves stays, even on a connection whose
// ends may change: a's input (in the top partition) over wires that A lists
// as its own is left alone and named as the partition's; without them in
// A's list it gets its detour.
TEST_F(ParasiticHoldFixTest, TheHoldFixReRouteKeepsWiresAPreservedPartitionReserves) {
  b_in_box = true;
  build({Corner::slow(), Corner::fast()});
  const PARTITION_BUILDER part_a = partition("A", *box).preserved("final");
  host::timing::set_io_delay(n->find("in")->get_id(), {"clk", 0, 0});
  KEM_MANAGER::get()->delete_kem_netlist_in_memory();
  request();
  make_hold_fail(300, a);
  const VOK_ATOM_ITERM* d = a->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0);
  const std::vector<std::int32_t> before = path_of(d);
  std::vector<int>& reserved = part_a->get_state()->reserved_re_ids();
  const std::vector<int> own = reserved;
  for (std::int32_t v : before)
    if (v < -1) reserved.push_back(static_cast<int>(static_cast<unsigned>(v) & 0x7FFFFFFFu));
  SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
  host::hold_reroute::run();
  using HELD = std::vector<std::pair<std::string, host::hold_reroute::HELD_REASON>>;
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 0);
  EXPECT_EQ(path_of(d), before);
  EXPECT_EQ(host::hold_reroute::still_failing_held(),
            (HELD{{a->get_string_hpath(), host::hold_reroute::HELD_REASON::PARTITION}}));
  reserved = own;
  host::hold_reroute::run();
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  EXPECT_NE(path_of(d), before);
  request();
  for (int s : hold_slacks(a)) EXPECT_GE(s, 0);
}

// The endpoint connection kept by a partition (b may not change): the first
// step has nothing to take, and the failing connections above it are taken
// all the same.
TEST_F(ParasiticHoldFixTest, AnEndpointAPartitionKeepsLeavesTheConnectionsAboveItToTheReRoute) {
  with_luts = true;
  build({Corner::slow(), Corner::fast()});
  b->set_modifiable(false);
  KEM_MANAGER::get()->delete_kem_netlist_in_memory();
  request();
  make_hold_fail(300);
  const VOK_ATOM_ITERM* into_l2 = l2->get_input_term_by_type(DB_INPUT_PORT_LUT_DATA, 0);
  const VOK_ATOM_ITERM* into_l1 = l1->get_input_term_by_type(DB_INPUT_PORT_LUT_DATA, 0);
  const std::vector<std::int32_t> l2_before = path_of(into_l2), l1_before = path_of(into_l1);
  SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
  host::hold_reroute::run();
  EXPECT_GE(host::hold_reroute::last_rerouted(), 1);
  EXPECT_TRUE(path_of(into_l2) != l2_before || path_of(into_l1) != l1_before);
  request();
  const std::vector<int> after = hold_slacks();
  EXPECT_GT(*std::min_element(after.begin(), after.end()), -300);
}

// A fix-up of several steps (the endpoint out of reach, then the connections
// above it one at a time) costs what its connections cost: the routing's
// terminal maps are read whole once, by its one engine, and with no atom
// moved the timing follows without a whole timing-netlist build.
TEST_F(ParasiticHoldFixTest, AFixUpOfSeveralStepsReadsTheTerminalMapsOnceAndBuildsNoTimingNetlist) {
  with_luts = true;
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(20000);
  VOK_RE_ROUTING* routing = VOK_CHIP_DB_ENTRY::current()->get_routing();
  // The wires of each connection on the path, sink upwards.
  auto paths = [&] {
    std::vector<std::vector<std::int32_t>> out;
    for (VOK_ATOM_NODE* atom : {l1, l2, b})
      for (std::size_t i = 0; i < atom->get_iterm_slot_count(); ++i)
        if (const VOK_ATOM_ITERM* t = atom->get_iterm_slot(i); t && t->get_port_type() != DB_INPUT_PORT_CLK)
          for (int node : routing->get_sink_nodes(t)) {
            out.emplace_back();
            for (int n = node; n >= 0; n = routing->forest().parent(n)) out.back().push_back(routing->get_value(n));
          }
    return out;
  };
  const std::vector<std::vector<std::int32_t>> before = paths();
  ASSERT_EQ(before.size(), 3u);
  int implements = 0;
  DUX::set_implement_observer([&] { ++implements; });
  // The last step fails: it alone is undone.
  for (int status : {10, 10, 4}) host::script::queue<int>("DUX::implement").push(status);
  const int reads = host::vok::terminal_map_reads();
  const int builds = host::hov::whole_builds();
  const int rerouted = host::hold_reroute::run();
  DUX::set_implement_observer(nullptr);
  // The endpoint (l2 to b), then l1 to l2 and a to l1, each on its own.
  EXPECT_EQ(implements, 3);
  EXPECT_EQ(rerouted, 2);
  EXPECT_THAT(host::hold_reroute::last_reports(), ::testing::Contains(::testing::HasSubstr("undone (status 4, 1 connections)")));
  // The undone step (l1 to l2) is back on its path; the two that stood
  // keep what they routed, a detour for a to l1 (l2 to b found none beyond
  // the path it had).
  const std::vector<std::vector<std::int32_t>> after = paths();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_NE(after[0], before[0]);
  EXPECT_LE(host::vok::terminal_map_reads() - reads, 1);
  EXPECT_EQ(host::hov::whole_builds(), builds);
  // The maps the engine kept are those a whole read makes, and the routing
  // is legal.
  auto sinks = [&] {
    std::vector<std::vector<int>> out;
    for (VOK_ATOM_NODE* atom : {l1, l2, b})
      for (std::size_t i = 0; i < atom->get_iterm_slot_count(); ++i)
        if (const VOK_ATOM_ITERM* t = atom->get_iterm_slot(i)) out.push_back(routing->get_sink_nodes(t));
    return out;
  };
  const std::vector<std::vector<int>> kept = sinks();
  routing->rebuild_terminal_maps();
  EXPECT_EQ(sinks(), kept);
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;
}

// A fix-up whose steps all stand changes only routing: the timing netlist
// keeps its build's structure, each re-routed connection its edge with the
// new delay, so the whole build the finalize passes ask for next reads the
// routing again in place, and the result is what a build makes.
TEST_F(ParasiticHoldFixTest, AFixUpThatStandsKeepsTheTimingNetlistABuildsForTheNextRequest) {
  with_luts = true;
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(20000);
  // A whole build of the failing design (the failure was annotated into a
  // cell rebuilt in place).
  env->indicate_that_atom_netlist_is_modified();
  request();
  ASSERT_NE(KEM_MANAGER::get()->get_kem_netlist()->get_structure_id(), 0u);
  const std::vector<int> failing = hold_slacks(b);
  ASSERT_LT(*std::min_element(failing.begin(), failing.end()), 0);
  const int builds = host::hov::whole_builds();
  const int refreshed = host::hov::refreshed_builds();
  ASSERT_GT(host::hold_reroute::run(), 0);
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  ASSERT_NE(kem, nullptr);
  EXPECT_NE(kem->get_structure_id(), 0u);
  EXPECT_EQ(host::hov::whole_builds(), builds);
  // The step's timing is that of a fresh analysis of the new routing.
  const std::vector<int> after_fix = hold_slacks(b);
  // The analysis follows the moved connections incrementally (checked
  // against a full analysis, as every incremental update in the tests).
  const int incremental = host::sta::incremental_update_count();
  env->indicate_that_atom_netlist_is_modified();
  request();
  EXPECT_GT(host::sta::incremental_update_count(), incremental);
  EXPECT_EQ(KEM_MANAGER::get()->get_kem_netlist(), kem);
  EXPECT_EQ(host::hov::whole_builds(), builds);
  EXPECT_EQ(host::hov::refreshed_builds(), refreshed + 1);
  EXPECT_EQ(hold_slacks(b), after_fix);
  const std::unique_ptr<KEM_NETLIST> fresh =
      KEM_NETLIST::build(host::vok::top_netlist(), kem->get_corner_manager()->get_loaded_corners());
  ASSERT_EQ(kem->get_edge_count(), fresh->get_edge_count());
  for (int id = 0; id < kem->get_edge_count(); ++id) {
    const KEM_EDGE *x = kem->get_edge(id), *y = fresh->get_edge(id);
    ASSERT_EQ(x == nullptr, y == nullptr) << id;
    if (x == nullptr) continue;
    EXPECT_EQ(x->get_src_node()->get_id(), y->get_src_node()->get_id()) << id;
    EXPECT_EQ(x->get_dst_node()->get_id(), y->get_dst_node()->get_id()) << id;
    EXPECT_EQ(x->get_next_fanout(), y->get_next_fanout()) << id;
    EXPECT_EQ(kem->get_edge_delay_ps(*x, 0), fresh->get_edge_delay_ps(*y, 0)) << id;
  }
}

// A budget no detour on the device reaches is reported; the connection is
// routed all the same and the route succeeds.
TEST_F(ParasiticHoldFixTest, AnUnreachableHoldBudgetIsReportedNotARoutingFailure) {
  build({Corner::slow(), Corner::fast()});
  make_hold_fail(20000);
  SWAVO_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
  TIBEX_VPR_FACADE f;
  EXPECT_TRUE(f.route());
  EXPECT_EQ(host::hold_reroute::last_rerouted(), 1);
  ASSERT_FALSE(host::hold_reroute::last_reports().empty());
  EXPECT_THAT(host::hold_reroute::last_reports()[0], ::testing::StartsWith("minimum delay budget of "));
  EXPECT_FALSE(VOK_CHIP_DB_ENTRY::current()->get_routing()->get_sink_nodes(b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0)).empty());
  std::string why;
  EXPECT_TRUE(host::routing::check(&why)) << why;
}

// A connection failing hold at several corners asks for the largest
// deficit, in slow-corner ps, not the last failing corner's: here a slow
// corner at a lower voltage comes last, and its deficit is the smallest. No
// detour on this device is that long, so the budget asked for is the one the
// router reports.
TEST_F(ParasiticHoldFixTest, TheMinimumBudgetCoversTheLargestDeficitOverTheCorners) {
  build_slow_corner_at_850mv(600);
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const KEM_EDGE* into_b = edge_into(b, DB_INPUT_PORT_DATA_IN);
  const auto& corners = kem->get_corner_manager()->get_loaded_corners();
  ASSERT_EQ(corners.size(), 3u);
  std::vector<int> deficit;
  for (std::size_t c = 0; c < corners.size(); ++c)
    deficit.push_back(static_cast<int>(
        std::ceil(-host::sta::edge_hold_slack(into_b->get_id(), static_cast<int>(c)) / corners[c].get_delay_scale())));
  const int largest = *std::max_element(deficit.begin(), deficit.end());
  ASSERT_GT(deficit.back(), 0);
  ASSERT_GT(largest, deficit.back() + 500);
  ASSERT_LT(largest, slow_ps(b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0), true));
  const int old_delay = kem->get_edge_delay_ps(*into_b, -1);
  EXPECT_EQ(hold_fix_budget(), old_delay + largest);
}

// The setup room is measured in slow-corner ps too: the slow corner at the
// lower voltage is slower than the first, so it gives the smallest room,
// which differs from the smallest unscaled slack. With more deficit than
// room the budget asked for is the old delay plus three quarters of that
// room up to all of it.
TEST_F(ParasiticHoldFixTest, TheSetupRoomIsTheSmallestOverTheCornersInSlowCornerPs) {
  build_slow_corner_at_850mv(7000);
  const KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const VOK_ATOM_ITERM* d = b->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0);
  const int id = kem->get_ic_edge_to_iterm(d)->get_id();
  int unscaled = std::numeric_limits<int>::max();
  for (int c = 0; c < 3; ++c) unscaled = std::min(unscaled, static_cast<int>(host::sta::edge_setup_slack(id, c)));
  const int room = slow_ps(d, true);
  ASSERT_GT(room, 0);
  ASSERT_LT(room, -slow_ps(d, false));
  ASSERT_NE(room, unscaled);
  const int old_delay = kem->get_edge_delay_ps(*kem->get_edge(id), -1);
  EXPECT_EQ(hold_fix_budget(), old_delay + room - room / 4);
}
