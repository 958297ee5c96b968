// The timing-side debug members: the annotation-library snapshot request,
// the timing-analysis debug runs and the incremental-versus-full check, with
// the expert's timing-netlist step.
#include "cfg/cfg.h"
#include "common/host_script.h"
#include "expert_fixture.h"
#include "kem/kem_timing_model.h"
#include "testing/timing_builder.h"
#include "wexan/wexan_env.h"

using velmo_test::ExpertTest;
using Calls = std::vector<std::string>;

namespace {
// Adds two helpers to ExpertTest: a tiny clocked design, and a filter over the host call log. Most
// tests build the design before start(), so the expert sees it.
class TimingDebugTest : public ExpertTest {
protected:
  // Builds two registers on one clock: a samples the input port, and b samples a one-input LUT fed
  // by a, giving one register-to-register path for the timing netlist.
  void small_design() {
    auto n = host::testing::netlist();
    auto clk = n.input_port("clk");
    n.clock("clk", 2000, clk);
    auto a = n.reg("a").clk(clk).d(n.input_port("in"));
    n.reg("b").clk(clk).d(n.lut("l", {a}, 0x1ull));
  }
  // Keeps the logged call lines that begin with prefix, in log order. rfind from position 0 only
  // matches at the start, so a line merely containing the prefix is dropped.
  static Calls calls_named(const std::string& prefix) {
    Calls out;
    for (const auto& c : host::call_lines())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};
}  // namespace

// With two additional runs, the labelled first run is followed by two more runs, each with its
// numbered label. release_drask comes after the last run but before the last label, and the third
// run argument here is false.
TEST_F(TimingDebugTest, DraskRunsAndLabelsInOrderAndReleasesOnceAfterTheLast) {
  small_design();
  cfg_set_value("velmo_debug_run_additional_drask_calls", "2");
  VELMO_EXPERT* e = start();
  // The timing netlist must exist before the debug run. Clearing the log afterwards keeps its
  // construction out of the expected sequence.
  host::testing::netlist().timing();
  host::clear_calls();
  e->do_debug_drask();
  EXPECT_EQ(calls_named("HOV_ACCESSORIES::"),
            (Calls{"HOV_ACCESSORIES::record_label(\"Pre-DEBUG-DRASK\")", "HOV_ACCESSORIES::prepare_drask()",
                   "HOV_ACCESSORIES::run_drask(true, true, false)", "HOV_ACCESSORIES::record_label(\"DEBUG-DRASK\")",
                   "HOV_ACCESSORIES::run_drask(true, true, false)",
                   "HOV_ACCESSORIES::record_label(\"DEBUG-DRASK-1\")",
                   "HOV_ACCESSORIES::run_drask(true, true, false)", "HOV_ACCESSORIES::release_drask()",
                   "HOV_ACCESSORIES::record_label(\"DEBUG-DRASK-2\")"}));
  // Each label reappears in the debug text with an elapsed time, bracketed by cookie lines taken
  // before and after the whole run.
  EXPECT_THAT(host::debug::texts(), CallSequence(Calls{"before do_debug_drask cookie: ",
                                                       "DEBUG-DRASK elapsed time = 00:00:00",
                                                       "DEBUG-DRASK-1 elapsed time = 00:00:00",
                                                       "DEBUG-DRASK-2 elapsed time = 00:00:00",
                                                       "after do_debug_drask cookie: "}));
}

// Three cases run on one expert. The setting removed, zero and minus three each give a single run,
// then release and one label, so a negative count adds no runs. With router mode on, the third run
// argument becomes true.
TEST_F(TimingDebugTest, DraskUnsetOrWithANegativeCountReleasesLikeZero) {
  small_design();
  cfg_set_on("velmo_debug_run_drask_router_mode");
  VELMO_EXPERT* e = start();
  host::testing::netlist().timing();
  // Unset, the count is 0.
  for (const char* count : {"", "0", "-3"}) {
    SCOPED_TRACE(count);
    // The empty string marks the unset case; it is never written to the config.
    if (*count == '\0')
      host::cfg::unset("velmo_debug_run_additional_drask_calls");
    else
      cfg_set_value("velmo_debug_run_additional_drask_calls", count);
    // Clearing per iteration keeps each case's expected calls separate from the previous one.
    host::clear_calls();
    e->do_debug_drask();
    EXPECT_EQ(calls_named("HOV_ACCESSORIES::"),
              (Calls{"HOV_ACCESSORIES::record_label(\"Pre-DEBUG-DRASK\")", "HOV_ACCESSORIES::prepare_drask()",
                     "HOV_ACCESSORIES::run_drask(true, true, true)", "HOV_ACCESSORIES::release_drask()",
                     "HOV_ACCESSORIES::record_label(\"DEBUG-DRASK\")"}));
  }
}

// The first call runs before any design exists and must raise an internal error whose condition
// names the missing netlist.
TEST_F(TimingDebugTest, DraskNeedsATimingNetlist) {
  VELMO_EXPERT* e = start();
  auto err = host::testing::expect_internal_error([&] { e->do_debug_drask(); });
  EXPECT_EQ(err.condition, "kem_netlist");
  EXPECT_EQ(err.tag, "VELMO");
  EXPECT_EQ(err.file, "velmo_expert");
  // A timing netlist without a corner gets the default one; one on another
  // corner is moved to it.
  small_design();
  host::testing::netlist().timing();
  KEM_CORNER_MANAGER* corners = KEM_MANAGER::get()->get_kem_netlist()->get_corner_manager();
  const KEM_TIMING_MODEL model = KEM_TIMING_MODEL::create_default_timing_model(CMP_FACADE::current(), 0);
  while (corners->get_corner_count() > 0) corners->erase_corner(corners->get_current_corner());
  e->do_debug_drask();
  ASSERT_EQ(corners->get_corner_count(), 1);
  EXPECT_TRUE(corners->get_current_corner() == model);
  // Switches to a corner built from other arguments. The next run adds the default model as a
  // second corner instead of replacing this one, hence a count of 2.
  corners->change_corner(KEM_TIMING_MODEL(1, 1, 900, 0));
  ASSERT_FALSE(corners->get_current_corner() == model);
  e->do_debug_drask();
  EXPECT_EQ(corners->get_corner_count(), 2);
  EXPECT_TRUE(corners->get_current_corner() == model);
}

// Three stages: with the setting off no host calls are made; with it on no dot dump appears; with
// dumping also on the full sequence is logged.
TEST_F(TimingDebugTest, VerifyIncrementalHepComparesWithAFullRebuild) {
  small_design();
  VELMO_EXPERT::verify_incremental_hep(WEXAN_ENV::get_env());  // no environment is touched while off
  start();
  host::testing::netlist().timing();
  host::clear_calls();
  VELMO_EXPERT::verify_incremental_hep(WEXAN_ENV::get_env());
  EXPECT_TRUE(host::calls().empty());

  cfg_set_on("velmo_verify_incremental_hep");
  VELMO_EXPERT::verify_incremental_hep(WEXAN_ENV::get_env());  // the timing graph dumped only when asked for
  EXPECT_THAT(host::call_lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("dump_dot"))));
  host::clear_calls();
  cfg_set_on("velmo_verify_incremental_hep_dump_dots");
  VELMO_EXPERT::verify_incremental_hep(WEXAN_ENV::get_env());
  // Cookies and traversal settings are recorded first. The atom netlist is then marked modified
  // and the timing utility requested for both corners. Cookies are taken again after the settings
  // are restored, with a dot dump before and after.
  EXPECT_THAT(host::call_lines(),
              CallSequence(Calls{"sta_debug_compute_incoming_kem_netlist_cookie(true)",
                                 "sta_debug_compute_outgoing_slack_cookie(true)",
                                 "sta_debug_remember_last_traversal_settings()",
                                 "umbr_tcl_eval(null, \"load_package sta_internal; dump_dot sta_dump.before *",
                                 "WEXAN_ENV::indicate_that_atom_netlist_is_modified(-1, false, false)",
                                 "WEXAN_ENV::get_hov_utility_or_create_if_necessary(0, 3, [1_slow_900mv_100c, "
                                 "1_fast_900mv_-40c], false, false, true, true, null, false, false)",
                                 "sta_debug_compute_incoming_kem_netlist_cookie(true)",
                                 "sta_debug_restore_last_traversal_settings_and_refresh()",
                                 "sta_debug_compute_outgoing_slack_cookie(true)",
                                 "umbr_tcl_eval(null, \"load_package sta_internal; dump_dot sta_dump.after *"}));
}

// Each queue feeds the two cookie calls different values, 1 then 2, so incremental and full
// disagree and the matching assertion fires. The slack cookies are checked by a second call with
// their own queued pair.
TEST_F(TimingDebugTest, VerifyIncrementalHepRaisesOnDifferingCookies) {
  small_design();
  cfg_set_on("velmo_verify_incremental_hep");
  start();
  host::testing::netlist().timing();
  host::script::queue<std::uint64_t>("sta_debug_compute_incoming_kem_netlist_cookie").push(1).push(2);
  auto err = host::testing::expect_internal_error([] { VELMO_EXPERT::verify_incremental_hep(WEXAN_ENV::get_env()); });
  EXPECT_EQ(err.condition, "incr_kem_cookie == full_kem_cookie");

  host::script::queue<std::uint64_t>("sta_debug_compute_outgoing_slack_cookie").push(7).push(8);
  err = host::testing::expect_internal_error([] { VELMO_EXPERT::verify_incremental_hep(WEXAN_ENV::get_env()); });
  EXPECT_EQ(err.condition, "incr_sta_cookie == full_sta_cookie");
}

// With the trigger setting off, the request makes no host calls at all.
TEST_F(TimingDebugTest, XabSnapshotIsRequestedOncePerCall) {
  small_design();
  VELMO_EXPERT* e = start();
  e->generate_debug_xab_design_dump_file();
  EXPECT_TRUE(host::calls().empty());

  cfg_set_on("generate_single_xab_dump_design_snapshot");
  e->generate_debug_xab_design_dump_file();
  EXPECT_THAT(host::call_lines(),
              CallSequence(Calls{"WEXAN_ENV::get_hov_utility_or_create_if_necessary(0, 3, 5, true, false, true, false"}));
  // The snapshot setting is off again after the request, so the next call requests once more.
  EXPECT_FALSE(cfg_is_on("xab_dump_design_snapshot", false));

  // Reusing the timing data: invoke mode 2 and the first flag off.
  CMP_FACADE::current()->m_reuse_timing_for_debug_dumps = true;
  // Reusing timing data changes the second argument from 3 to 2 and the fourth from true to false;
  // the rest match the earlier request.
  host::clear_calls();
  e->generate_debug_xab_design_dump_file();
  EXPECT_THAT(host::call_lines(),
              CallSequence(Calls{"WEXAN_ENV::get_hov_utility_or_create_if_necessary(0, 2, 5, false, false, true, false"}));

  // Already on: only the notice.
  cfg_set_on("xab_dump_design_snapshot");
  // With the snapshot setting already on, no request is made. The notice count of 3 covers all
  // three calls made with the trigger on, since only the call log is cleared, not the debug text.
  host::clear_calls();
  e->generate_debug_xab_design_dump_file();
  EXPECT_EQ(count_calls("WEXAN_ENV::get_hov_utility_or_create_if_necessary"), 0);
  EXPECT_EQ(count_lines("generate_single_xab_dump_design_snapshot set, enabling xab_dump_design_snapshot"), 3);
}

// The single default model is logged as a one-element corner list. The four booleans appear in the
// log in the order they were passed.
TEST_F(TimingDebugTest, CreateTimingNetlistRequestsTheTimingUtility) {
  small_design();
  VELMO_EXPERT* e = start();
  const std::vector<KEM_TIMING_MODEL> models = {KEM_TIMING_MODEL::create_default_timing_model(CMP_FACADE::current(), 0)};
  EXPECT_TRUE(e->create_timing_netlist(0, 3, models, false, true, false, true));
  EXPECT_THAT(host::debug::texts(), HasDebugLine("Creating timing netlist"));
  EXPECT_THAT(host::call_lines(),
              CallSequence(Calls{"WEXAN_ENV::get_hov_utility_or_create_if_necessary(0, 3, [1_slow_900mv_100c], false, "
                                 "true, false, true, null, false, false)"}));
}

// On the KX family, the transmit deskew op is initialised, the timing utility requested, and then
// its work runs, all within one process_delay_chains_after_regpacking call.
TEST_F(TimingDebugTest, TheTransmitDeskewOnOtherFamiliesIsTimedFirst) {
  device(host::testing::Family::KX);
  small_design();
  VELMO_EXPERT* e = start();
  EXPECT_TRUE(e->process_delay_chains_after_regpacking());
  EXPECT_THAT(host::call_lines(),
              CallSequence(Calls{"HSSI_KX_TX_DESKEW_OP::init",
                                 "WEXAN_ENV::get_hov_utility_or_create_if_necessary(0, 2, 6, false, false, false, false",
                                 "HSSI_KX_TX_DESKEW_OP::work"}));
  // Turning the setting off after start() does not stop the op: the second call still runs its
  // work once.
  cfg_set_off("velmo_enable_hssi_kx_tx_deskew_op_post_luj");  // read once: no change
  host::clear_calls();
  EXPECT_TRUE(e->process_delay_chains_after_regpacking());
  EXPECT_EQ(count_calls("HSSI_KX_TX_DESKEW_OP::work"), 1);
}
