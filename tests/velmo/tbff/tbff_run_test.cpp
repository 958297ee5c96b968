// The time-borrowing optimiser's run: groups widened by hold slack, tightened
// to their registers' optimal borrow, re-checked for new hold failures; undo
// and the low-effort fix-up run.
#include <algorithm>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "common/host_call_log.h"
#include "kem/kem_manager.h"
#include "msg/msg_base.h"
#include "omz/omz_option.h"
#include "sta/sta_analysis.h"
#include "sta/sta_db_mgr.h"
#include "tbff_fixture.h"
#include "testing/own_process.h"
#include "velmo_tbff_autoborrow.h"

using host::testing::expect_internal_error;

namespace {

using tbff_test::set_level;
using KY = TBFF_OPTIMIZATION_KY;

int atom_level(VOK_ATOM_NODE* atom) {
  int level = -1;
  yos_current_interface()->get_enum_data(atom, static_cast<YOS_ENUM_DATA_ENUM>(YOS_PULSE_WIDTH_LEVEL), &level);
  return level;
}

class TbffRunTest : public tbff_test::TbffTest {
protected:
  static KEM_CORNER* corner(const KEM_TIMING_MODEL& model) {
    return KEM_MANAGER::get()->get_kem_netlist()->get_corner_manager()->get_internal_corner(model);
  }
  static KEM_CORNER* slow() { return corner(KEM_TIMING_MODEL(1, 0, 900, 100)); }
  static KEM_CORNER* fast() { return corner(KEM_TIMING_MODEL(1, 1, 900, -40)); }
  // The only group of a discovered optimiser.
  static std::vector<KY::TBFF_REGISTER_INFO>& group(KY& ky) { return ky.pmux_groups().begin().value(); }
  static HOV_PULSE_WIDTH_ENUM& level(KY& ky) { return ky.tlb_to_pw()[ky.pmux_groups().begin().key()]; }
  static int count_calls(const std::string& name) {
    const auto names = host::call_names();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
  }
  // Debug lines holding `text`, from the mark on.
  static int count_lines(const std::string& text, std::size_t from = 0) {
    const auto lines = host::debug::texts();
    return static_cast<int>(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
};

// ---------------------------------------------------------------- widening

TEST_F(TbffRunTest, WideningFollowsTheWorstHoldSlackPerCorner) {
  build({3});
  KY ky(m_env);
  ky.find_all_interested_regs();
  auto widen = [&](int from, std::vector<std::pair<KEM_CORNER*, int>> slacks) {
    level(ky) = static_cast<HOV_PULSE_WIDTH_ENUM>(from);
    group(ky)[0].hold_slack = ZMP_HASH_LITE<KEM_CORNER*, int>();
    for (auto [c, v] : slacks) group(ky)[0].hold_slack.insert(c, v);
    host::clear_calls();
    ky.find_max_allowed_pw();
    return static_cast<int>(level(ky));
  };
  // A slack of 0 holds the group where it is: nothing is written or rebuilt.
  EXPECT_EQ(widen(1, {{slow(), 0}, {fast(), 500}}), 1);
  EXPECT_EQ(count_calls("WEXAN_ENV::run_w3j3") + count_calls("XAB_DELAY_ANNOTATOR::rebuild_netlist_for_atoms"), 0);
  // From level 1 the slow corner's U(2) - U(1) is 182 - 167 = 15.
  EXPECT_EQ(widen(1, {{slow(), 14}, {fast(), 500}}), 1);
  EXPECT_EQ(widen(1, {{slow(), 15}, {fast(), 500}}), 2);
  EXPECT_EQ(count_calls("XAB_DELAY_ANNOTATOR::rebuild_netlist_for_atoms"), 1);
  EXPECT_EQ(atom_level(m_regs[0]), 2);
  // Level 0 is below this part's floor: a register that needs it gets 1.
  EXPECT_EQ(widen(0, {{slow(), 5}}), 1);
  // From level 0 the step to 2 is U(2) - U(0) = 44, not U(2) - U(1).
  EXPECT_EQ(widen(0, {{slow(), 30}}), 1);
  EXPECT_EQ(widen(0, {{slow(), 44}}), 2);
  // A register at 0 ps is failing: held where it is without reading the
  // pulse table, even at a corner the table does not know.
  KEM_CORNER* unknown = reinterpret_cast<KEM_CORNER*>(&ky);
  EXPECT_EQ(widen(2, {{unknown, 0}, {fast(), 500}}), 2);
  EXPECT_EQ(expect_internal_error([&] { widen(2, {{unknown, 1}}); }).condition, "find != m_pulse_values.end()");
  // A register already failing keeps a wide group where it is.
  EXPECT_EQ(widen(2, {{slow(), -5}, {fast(), 500}}), 2);
  // A register without any slack allows the widest pulse.
  EXPECT_EQ(widen(0, {}), 2);
}

TEST_F(TbffRunTest, PartsWithLevelZeroKeepOrReachIt) {
  m_floor_level_0 = true;
  build({3, 3});
  KY ky(m_env);
  ky.find_all_interested_regs();
  ASSERT_TRUE(ky.pulse_level_0_allowed());
  // Below U(1) - U(0) = 29 at the slow corner the group stays at 0.
  level(ky) = HOV_PULSE_WIDTH_0;
  for (auto& info : group(ky)) info.hold_slack.insert(slow(), 28);
  ky.find_max_allowed_pw();
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_0);
  // Without borrow the tightening goes down to 0.
  level(ky) = HOV_PULSE_WIDTH_1;
  ky.tighten_pw();
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_0);
  EXPECT_EQ(atom_level(m_regs[1]), 0);
  // From level 1, level 0 serves a borrow up to 32 ps at the slow corner.
  auto tighten = [&](int borrow) {
    level(ky) = HOV_PULSE_WIDTH_1;
    ky.set_pw_on_atoms_and_update(group(ky));
    ky.optimal_borrow_values().clear();
    ky.optimal_borrow_values()[group(ky)[0].node][slow()] = {borrow, 0};
    ky.tighten_pw();
    return static_cast<int>(level(ky));
  };
  EXPECT_EQ(tighten(32), 0);
  EXPECT_EQ(tighten(33), 1);
  // From level 2 with a borrow at both corners the group takes the level
  // the more demanding corner needs, whichever corner comes first.
  auto tighten_from_2 = [&](int slow_borrow, int fast_borrow) {
    level(ky) = HOV_PULSE_WIDTH_2;
    ky.set_pw_on_atoms_and_update(group(ky));
    ky.optimal_borrow_values().clear();
    auto& borrows = ky.optimal_borrow_values()[group(ky)[0].node];
    if (slow_borrow >= 0) borrows[slow()] = {slow_borrow, 0};
    if (fast_borrow >= 0) borrows[fast()] = {fast_borrow, 0};
    ky.tighten_pw();
    return static_cast<int>(level(ky));
  };
  // The least borrow at one corner alone that keeps the group at `at_least`.
  auto least_keeping = [&](bool at_slow, int at_least) {
    int lo = 0, hi = 1000;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if ((at_slow ? tighten_from_2(mid, -1) : tighten_from_2(-1, mid)) >= at_least)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  const int slow1 = least_keeping(true, 1), slow2 = least_keeping(true, 2);
  const int fast1 = least_keeping(false, 1), fast2 = least_keeping(false, 2);
  ASSERT_LT(slow1, slow2);
  ASSERT_LT(fast1, fast2);
  ASSERT_LT(slow2, 1000);
  ASSERT_LT(fast2, 1000);
  EXPECT_EQ(tighten_from_2(slow1, fast2), 2);
  EXPECT_EQ(tighten_from_2(slow2, fast1), 2);
  EXPECT_EQ(tighten_from_2(slow1, fast1), 1);
}

TEST_F(TbffRunTest, RunWidensToTheFloorAndRestoresTheAnalysis) {
  // Hold slack 40 ps slow, 26 fast at level 0: not enough for level 2.
  build({3, 3});
  const KEM_TIMING_MODEL slow_model(1, 0, 900, 100);
  sta_set_corners_for_analysis({slow_model}, {STA_SHORT_PATH_ANALYSIS});
  KY ky(m_env);
  ky.optimize();
  EXPECT_EQ(host::sta::analysis_states(), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(sta_get_corners().size(), 1u);
  EXPECT_EQ(sta_get_corners()[0]->get_timing_model(), slow_model);
  EXPECT_EQ(sta_get_long_or_short_path_types(), std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>{STA_SHORT_PATH_ANALYSIS});
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_1);
  KEM_CORNER_MANAGER* cm = KEM_MANAGER::get()->get_kem_netlist()->get_corner_manager();
  for (const auto& info : group(ky)) {
    EXPECT_EQ(atom_level(info.atom), 1);
    EXPECT_EQ(info.node->get_pulse_level(), 1);  // the timing netlist has the new cell
    for (KEM_CORNER* c : {slow(), fast()}) {
      EXPECT_GE(info.new_hold_slack.find(c).value(), 0);
      const int width = c == slow() ? 60 : 39;
      const auto entries = cm->get_current_borrow_db(c).find(static_cast<unsigned>(info.node->get_id()));
      if (entries == cm->get_current_borrow_db(c).end()) continue;
      for (const auto& e : entries.value())
        for (int v : e) EXPECT_LE(v, width);
    }
  }
}

// The optimal borrow is computed on the setup corners only, the hold-only
// corner left out, and the corners stay set for the run to restore.
TEST_F(TbffRunTest, BorrowComputationLeavesHoldOnlyCornersOut) {
  build({3, 3}, {DeviceCorner::slow(), DeviceCorner::fast(), DeviceCorner{1, DeviceCorner::FAST, 900, 0, true}});
  KY ky(m_env);
  ASSERT_EQ(ky.timing_models().size(), 3u);
  host::clear_calls();
  ky.compute_optimal_borrowing_values();
  EXPECT_EQ(sta_get_corners(), (std::vector<KEM_CORNER*>{slow(), fast()}));
  EXPECT_EQ(sta_get_long_or_short_path_types(), std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>(2, STA_LONG_PATH_ANALYSIS));
  EXPECT_EQ(host::sta::analysis_states(), (std::vector<int>{1, 2}));
  // A level change updates the port model incrementally at the registers'
  // locations and rebuilds the timing netlist around them.
  ky.find_all_interested_regs();
  host::clear_calls();
  ky.set_pw_on_atoms_and_update(group(ky));
  EXPECT_THAT(host::call_lines(), ::testing::Contains(::testing::ContainsRegex("^WEXAN_ENV::run_w3j3\\(true, [1-9]")));
  EXPECT_EQ(count_calls("XAB_DELAY_ANNOTATOR::rebuild_netlist_for_atoms"), 1);
  EXPECT_TRUE(m_env->get_post_spar_flag());
}

// Without the incremental update a level change redoes the whole port model,
// still without tainting the netlist as a whole unless asked to.
TEST_F(TbffRunTest, WithoutTheIncrementalUpdateTheWholePortModelIsRedone) {
  // Both switches are read once per process.
  if (!host::testing::in_own_process()) return;
  cfg_set_off("velmo_tbff_use_incr_w3j3");
  build({3});
  KY ky(m_env);
  ky.find_all_interested_regs();
  host::clear_calls();
  ky.set_pw_on_atoms_and_update(group(ky));
  EXPECT_THAT(host::call_lines(), ::testing::Contains(::testing::StartsWith("WEXAN_ENV::run_w3j3(false, 0, 0")));
  EXPECT_EQ(count_calls("WEXAN_ENV::indicate_that_atom_netlist_is_modified"), 0);
  EXPECT_EQ(count_calls("XAB_DELAY_ANNOTATOR::rebuild_netlist_for_atoms"), 1);
}

TEST_F(TbffRunTest, FinalizeEntryPointWidensWithTheOption) {
  // Hold slack 220 ps slow at level 0: widened to 2; nothing borrows, so
  // the group is tightened back to the floor: two rebuilds.
  build({3, 3}, {}, {}, 300, 5);
  host::options::set(1175, 1, "on");
  host::clear_calls();
  velmo_optimize_tbff(m_env);
  EXPECT_EQ(count_calls("XAB_DELAY_ANNOTATOR::rebuild_netlist_for_atoms"), 2);
  EXPECT_EQ(atom_level(m_regs[0]), 1);
  EXPECT_EQ(atom_level(m_regs[1]), 1);
  EXPECT_EQ(count_lines("TBFF: find 0 new hold violations after opening pulse width for time borrowing"), 1);
  KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const KEM_NODE* d = kem->get_kem_node_from_iterm(m_regs[0]->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0));
  EXPECT_GE(host::sta::node_worst_hold_slack(d->get_id(), 0), 0);
}

// Family 48 only analyses: it skips the optimisation unless the option is on.
TEST_F(TbffRunTest, OnFamily48TheEntryPointOnlyAnalyses) {
  m_family = host::testing::Family::KX;
  build({});
  velmo_optimize_tbff(m_env);
  EXPECT_EQ(count_lines("TBFF: Optimization running in analysis-only mode"), 1);
  EXPECT_EQ(count_lines("TBFF: Skipping TBFF optimization because of INI settings"), 1);
  host::options::set(1175, 1, "on");
  velmo_optimize_tbff(m_env);
  EXPECT_EQ(count_lines("TBFF: Optimization running in analysis-only mode"), 2);
  EXPECT_EQ(count_lines("TBFF: Skipping TBFF optimization because of INI settings"), 1);
}

// Registers re-created at the floor level (as repopulation makes them) on a
// clock too fast for their inputs: the run widens the group, the registers
// borrow (at most their pulse), and clear_tbff's revert brings the group
// back to the level it started at.
TEST_F(TbffRunTest, BorrowingRegistersKeepTheirPulseAndRevertReturnsToTheStart) {
  build({3, 3}, {}, {}, 40, 5);
  for (VOK_ATOM_NODE* r : m_regs) set_level(r, 1);
  host::options::set(1175, 1, "on");
  velmo_optimize_tbff(m_env);
  KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  KEM_CORNER_MANAGER* cm = kem->get_corner_manager();
  int borrowing = 0;
  for (VOK_ATOM_NODE* r : m_regs) {
    const int level = atom_level(r);
    const KEM_NODE* keeper = kem->get_node(kem->get_cell_from_atom_id(r->get_id())->keeper_range()[0]);
    for (KEM_CORNER* c : {slow(), fast()}) {
      const int width = static_cast<int>(host::kem::pulse_width_ps(level) * c->get_timing_model().get_delay_scale() + 0.5);
      const auto entries = cm->get_current_borrow_db(c).find(static_cast<unsigned>(keeper->get_id()));
      if (entries == cm->get_current_borrow_db(c).end()) continue;
      for (const auto& e : entries.value())
        for (int v : e) {
          EXPECT_LE(v, width);
          borrowing += v > 0;
        }
    }
  }
  EXPECT_GT(borrowing, 0);
  velmo_revert_tbff(m_env);
  for (VOK_ATOM_NODE* r : m_regs) EXPECT_EQ(atom_level(r), 1);
}

// ---------------------------------------------------------------- tightening

TEST_F(TbffRunTest, TighteningKeepsWhatTheBorrowNeeds) {
  // The registers first: the first one's fan-in edges include edge 0.
  m_pipeline_first = true;
  build({3, 3});
  set_level(m_regs[0], 2);
  set_level(m_regs[1], 2);
  KY ky(m_env);
  ky.find_all_interested_regs();
  ky.set_pw_on_atoms_and_update(group(ky));
  // At level 2 the clock pin gives 120 ps at the slow corner; the lower
  // pulse values are 97, 125, 139: level 1 serves a borrow up to 106.
  auto tighten = [&](int borrow0, int borrow1) {
    level(ky) = HOV_PULSE_WIDTH_2;
    ky.optimal_borrow_values().clear();
    ky.optimal_borrow_values()[group(ky)[0].node][slow()] = {borrow0, 0};
    if (borrow1 >= 0) ky.optimal_borrow_values()[group(ky)[1].node][slow()] = {0, borrow1};
    ky.tighten_pw();
    return static_cast<int>(level(ky));
  };
  EXPECT_EQ(tighten(107, -1), 2);
  // The first register needing 2 ends the scan: the second gets no entry.
  EXPECT_EQ(ky.optimal_borrow_values().find(group(ky)[1].node), ky.optimal_borrow_values().end());
  EXPECT_EQ(tighten(0, 107), 2);  // the fall side counts as well
  EXPECT_EQ(tighten(106, 0), 1);
  // No borrow at all: the floor.
  ky.optimal_borrow_values().clear();
  level(ky) = HOV_PULSE_WIDTH_2;
  ky.tighten_pw();
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_1);
  EXPECT_EQ(atom_level(m_regs[0]), 1);
  // A group at level 1 on this part is skipped as already at its tightest.
  // Without the skip nothing changes either: at the group's own level the
  // borrow counted is at most the clock pin's pulse, which level 1 serves
  // (so a level above the group's own is never needed).
  // What these designs cannot tell apart: a register keeper's fan-in holds
  // its data and clock edges only (no interconnect edge, nothing with a
  // pulse but the clock pins), every clock pin of a pulse latch gives its
  // cell's one pulse for rise (kind 3) and fall (kind 4) alike, and a need
  // only grows, so where the walks stop once a need is found and which kind
  // a side reads change no level. A need of 2 is never lifted to the floor.
}

TEST_F(TbffRunTest, EdgesWithoutMicroDelayAreIgnored) {
  build({3});
  KY ky(m_env);
  ky.find_all_interested_regs();
  // A record on the launching register: its clock pin has no pulse.
  KY::TBFF_REGISTER_INFO plain = group(ky)[0];
  KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  VOK_ATOM_NODE* launch = host::testing::netlist().find("a0");
  plain.atom = launch;
  plain.node = kem->get_node(kem->get_cell_from_atom_id(launch->get_id())->keeper_range()[0]);
  group(ky) = {plain};
  level(ky) = HOV_PULSE_WIDTH_2;
  ky.optimal_borrow_values()[plain.node][slow()] = {500, 500};
  ky.tighten_pw();
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_1);
}

// ---------------------------------------------------------------- re-check

TEST_F(TbffRunTest, RecheckLowersOneLevelPerPassAndClipsTheBorrow) {
  // The pipeline registers' clock 50 ps late: level 2 fails hold by 10 ps
  // at the slow corner (24 fast), level 1 passes by 50 (15 fast).
  m_clock_skew_ps = 50;
  build({3, 3});
  KY ky(m_env);
  ky.find_all_interested_regs();
  level(ky) = HOV_PULSE_WIDTH_2;
  ky.set_pw_on_atoms_and_update(group(ky));
  KEM_CORNER_MANAGER* cm = KEM_MANAGER::get()->get_kem_netlist()->get_corner_manager();
  const unsigned id0 = static_cast<unsigned>(group(ky)[0].node->get_id());
  cm->get_current_borrow_db(slow())[id0] = {{100, 50, 100, 100}};
  cm->get_current_borrow_db(fast())[id0] = {{10, 10, 10, 10}};
  const std::size_t mark = host::debug::texts().size();
  ky.check_new_hold_violation();
  // Two registers at two corners fail, the group drops one level; the
  // next pass finds nothing.
  EXPECT_EQ(count_lines("TBFF: find 4 new hold violations after opening pulse width for time borrowing", mark), 1);
  EXPECT_EQ(count_lines("TBFF: find 0 new hold violations after opening pulse width for time borrowing", mark), 1);
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_1);
  EXPECT_EQ(atom_level(m_regs[0]), 1);
  EXPECT_EQ(atom_level(m_regs[1]), 1);
  // Clipped to the level-1 pulse (60 ps slow); the fast entry was within it.
  // The stand-in's clock pins give rise and fall the same pulse, so which
  // limit an entry takes (rise for the first two) cannot show here.
  EXPECT_EQ(cm->get_current_borrow_db(slow())[id0][0], (std::array<int, 4>{60, 50, 60, 60}));
  EXPECT_EQ(cm->get_current_borrow_db(fast())[id0][0], (std::array<int, 4>{10, 10, 10, 10}));
  const auto clipped = ky.optimal_borrow_values().find(group(ky)[0].node);
  ASSERT_NE(clipped, ky.optimal_borrow_values().end());
  EXPECT_EQ(clipped.value().size(), 1u);
  EXPECT_EQ(clipped.value().find(slow()).value(), (std::array<int, 2>{60, 60}));

  // At the boundary: the first register's data input delayed so that level
  // 2 leaves it exactly `slack` ps at the slow corner, the second one's so
  // that it passes by far. A new slack of 0 passes; one of -1 ps is a new
  // failure.
  KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const int slow_id = kem->get_corner_manager()->get_corner_id(KEM_TIMING_MODEL(1, 0, 900, 100));
  auto recheck_at = [&](int slack) {
    level(ky) = HOV_PULSE_WIDTH_2;
    ky.set_pw_on_atoms_and_update(group(ky));
    auto data_delay = [&](int r) {
      const VOK_ATOM_ITERM* d = m_regs[static_cast<std::size_t>(r)]->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0);
      const KEM_NETLIST* now_kem = KEM_MANAGER::get()->get_kem_netlist();
      return now_kem->get_edge_delay_ps(*now_kem->get_ic_edge_to_iterm(d), slow_id);
    };
    host::hov::utility()->annotate_delays_of_connection(m_regs[1], DB_INPUT_PORT_DATA_IN, 0, data_delay(1) + 500,
                                                        data_delay(1) + 500);
    int delay = data_delay(0);
    ZMP_HASH_LITE<KEM_CORNER*, int> now;
    for (int step = 0; step < 4; ++step) {
      host::hov::utility()->annotate_delays_of_connection(m_regs[0], DB_INPUT_PORT_DATA_IN, 0, delay, delay);
      ky.analyse_hold_on_all_corners();
      now = ZMP_HASH_LITE<KEM_CORNER*, int>();
      ky.measure_hold_slack(group(ky)[0], &now);
      if (now.find(slow()).value() == slack) break;
      delay += slack - now.find(slow()).value();
    }
    EXPECT_EQ(now.find(slow()).value(), slack);
    EXPECT_GT(now.find(fast()).value(), slack);
    const std::size_t from = host::debug::texts().size();
    ky.check_new_hold_violation();
    return count_lines("TBFF: find 1 new hold violations after opening pulse width for time borrowing", from);
  };
  // (A corner with no slack before the run counts as passing: the slack it
  // is given only has to be at least 0.)
  EXPECT_EQ(recheck_at(0), 0);
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_2);
  EXPECT_EQ(recheck_at(-1), 1);
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_1);
}

TEST_F(TbffRunTest, FailuresOlderThanTheRunAreNotNew) {
  // The pipeline register's clock 180 ps late: level 0 already fails hold
  // by 10 ps; the run lifts the group to the floor and the re-check leaves
  // it there.
  m_clock_skew_ps = 180;
  build({3}, {}, {}, 300, 2);
  KY ky(m_env);
  ky.optimize();
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_1);
  EXPECT_EQ(count_lines("TBFF: find 0 new hold violations after opening pulse width for time borrowing"), 1);
  // Had it passed before, the failure at the floor of a group lifted from
  // level 0 is the part's: a debug line, no error, and the check ends.
  for (KEM_CORNER* c : {slow(), fast()}) group(ky)[0].hold_slack[c] = 5;
  const std::size_t mark = host::debug::texts().size();
  ky.check_new_hold_violation();
  EXPECT_EQ(count_lines("TBFF: Pulse width of the pmux is causing hold violation. But can't tighten the pulse width further", mark), 1);
  EXPECT_EQ(level(ky), HOV_PULSE_WIDTH_1);
  // A group that was at the floor before is an internal error.
  KY other(m_env);
  other.find_all_interested_regs();
  for (KEM_CORNER* c : {slow(), fast()}) group(other)[0].hold_slack[c] = 5;
  EXPECT_EQ(expect_internal_error([&] { other.check_new_hold_violation(); }).condition,
            "TBFF: Pulse width of the pmux is causing hold violation. But can't tighten the pulse width further");
}

// ---------------------------------------------------------------- undo, fix-up

TEST_F(TbffRunTest, UndoSetsTheFloorAndLeavesLevelZero) {
  build({3, 5, 7}, {}, {0, 1, 1});
  set_level(m_regs[0], 2);
  set_level(m_regs[1], 0);
  set_level(m_regs[2], 0);
  {
    KY ky(m_env);
    KEM_CORNER_MANAGER* cm = KEM_MANAGER::get()->get_kem_netlist()->get_corner_manager();
    cm->get_current_borrow_db(slow())[1] = {{1, 1, 1, 1}};
    ky.revert();
    EXPECT_EQ(cm->get_current_borrow_db(slow()).size(), 0u);
  }
  EXPECT_EQ(atom_level(m_regs[0]), 1);
  EXPECT_EQ(atom_level(m_regs[1]), 0);
  EXPECT_EQ(atom_level(m_regs[2]), 0);
}

TEST_F(TbffRunTest, LowEffortRunAppliesOnlyTheFixUpList) {
  build({3, 5, 7}, {}, {0, 1, 1});
  m_regs[0]->set_modifiable(false);
  set_level(m_regs[0], 1);
  set_level(m_regs[1], 2);
  set_level(m_regs[2], 2);
  const auto corners_before = sta_get_corners();
  TBFF_OPTIMIZATION_KY_LE_FIX_UP_ONLY le(m_env);
  le.optimize();
  EXPECT_EQ(atom_level(m_regs[1]), 1);
  EXPECT_EQ(atom_level(m_regs[2]), 1);
  EXPECT_EQ(host::sta::analysis_states(), (std::vector<int>{1, 2}));
  EXPECT_EQ(sta_get_corners(), corners_before);
  EXPECT_THAT(host::call_names(), ::testing::Contains("sta_create_empty_borrow_db"));
  EXPECT_THAT(host::call_names(), ::testing::Not(::testing::Contains("sta_compute_optimal_time_borrowing")));
}

// ---------------------------------------------------------------- host

TEST_F(TbffRunTest, HopDelaysFollowCornersTheOptimiserLoads) {
  const DeviceCorner extra{2, DeviceCorner::SLOW, 850, 0, false};
  build({3}, {DeviceCorner::slow(), DeviceCorner::fast(), extra});
  KY ky(m_env);  // loads the third corner
  ky.find_all_interested_regs();
  level(ky) = HOV_PULSE_WIDTH_2;
  ky.set_pw_on_atoms_and_update(group(ky));
  // A connection the rebuild did not touch: the pad into the launching
  // register. Its hops scale with each corner.
  KEM_NETLIST* kem = KEM_MANAGER::get()->get_kem_netlist();
  const int hop = kem->get_re_hop_of_iterm(
      host::testing::netlist().find("a0")->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0));
  ASSERT_GE(hop, 0);
  KEM_CORNER_MANAGER* cm = kem->get_corner_manager();
  const KEM_TIMING_MODEL base(1, 0, 900, 100), added = KEM_TIMING_MODEL::from_corner(extra);
  float d0[4], d2[4];
  kem->get_re_hop_delays(hop, cm->get_corner_id(base), d0);
  kem->get_re_hop_delays(hop, cm->get_corner_id(added), d2);
  ASSERT_GT(d0[0], 0.0f);
  EXPECT_NEAR(d2[0] / d0[0], added.get_delay_scale() / base.get_delay_scale(), 1e-3);
}

}  // namespace

