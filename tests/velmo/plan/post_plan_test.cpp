// The post-plan chain: its order, its short-circuit (the dump and the skip
// line still come), the all-preserved path, the KEM and W3J3 decisions and
// the LCELL_AS_VIO marking.
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "gen/gen_profile.h"
#include "cmp/cmp_facade.h"
#include "common/host_call_log.h"
#include "common/host_script.h"
#include "dev/dev_spec.h"
#include "hov/hov_utility.h"
#include "msg/msg_base.h"
#include "omz/omz_instance_name.h"
#include "omz/omz_option.h"
#include "testing/design_builder.h"
#include "testing/host_test.h"
#include "velmo_main.h"
#include "vok/vok_atom_netlist.h"
#include "wexan/wexan_env.h"
#include "wexan/wexan_fitter_ops.h"
#include "yun/host_yun_env.h"

using host::testing::DEVICE_BUILDER;
using host::testing::Family;
using host::testing::HostTest;

namespace {

// Fixture for the post-plan chain. Each test builds a device, starts the fitter and runs
// velmo_post_plan_ops, then reads what the host recorded: the call log, the profiling bins opened
// and the debug texts printed.
class PostPlanTest : public HostTest {
protected:
  // Every test calls start first. It builds the device of the given family and starts the fitter,
  // then clears the call log, so the calls seen afterwards are only those of the step under test.
  void start(int family) {
    DEVICE_BUILDER(family).build();
    // The periphery-core placement needs a loaded chip bundle; it is not
    // what these tests are about.
    cfg_set_off("velmo_perform_p2c_c2p_auto");
    ASSERT_TRUE(velmo_initialize_fitter(CMP_FACADE::current()));
    host::clear_calls();
  }
  // Shuts the fitter down before the base teardown, so each test's start is paired with one
  // shutdown; gtest runs TearDown even when expectations in the body failed.
  void TearDown() override {
    velmo_shutdown_fitter();
    HostTest::TearDown();
  }
  // True when the call log holds name at least once since the last clear. Names are qualified
  // method names without arguments, so a call of the method with any arguments counts.
  static bool called(const std::string& name) { return host::call_count(name) > 0; }
};

// The exact debug text printed when the KEM netlist is not written after the plan. The default,
// failing and all-preserved paths all expect it, so this wording must follow the chain's.
const char* const kSkipLine =
    "Skipping post-plan KEM netlist write because xab_use_dem=1 or jov_write_out_kem_netlist_after_plan=0";

}  // namespace

// On Family::KY with default settings the chain succeeds and calls these ten steps; CallSequence
// checks that the named calls come in this order.
TEST_F(PostPlanTest, ChainRunsInOrderAndSkipsTheKemWriteByDefault) {
  start(Family::KY);
  EXPECT_TRUE(velmo_post_plan_ops(false));
  EXPECT_THAT(host::call_names(), CallSequence(std::vector<std::string>{
                                      "WEXAN_JOV_WIRELUT::insert_wireluts",
                                      "WEXAN_JOV_WIRELUT::insert_wirelut_to_complete_dangling_output_ports_in_design",
                                      "WEXAN_JOV_WIRELUT::insert_wirelut_to_complete_dangling_input_ports_in_design",
                                      "WEXAN_JOV_WIRELUT::constrain_wireluts",
                                      "MUB_PERIPH_FLOW::pre_regpack",
                                      "NOLT_FF_REGISTER_PACKER_OP::free_permanent_data",
                                      "WEXAN_JOV_WIRELUT::insert_wirelut_for_zota_lutram_parent_partition_in_design",
                                      "WEXAN_JOV_WIRELUT::insert_wirelut_for_zota_lutram_child_partition_in_design",
                                      "WEXAN_USER_ATOM_DUP::work",
                                      "BAV::translate_current_strengths",
                                  }));
  // Only "open" events are kept, so the list shows the bins in the order they were opened, without
  // their closes.
  std::vector<std::string> opened;
  for (const auto& e : host::bins::events())
    if (e.action == "open") opened.push_back(e.name);
  EXPECT_THAT(opened, CallSequence(std::vector<std::string>{
                          "Lutram Conversion",
                          "Force Depopulate Netlist (early)",
                          "Generate_zento_reg_restrictions_report",
                          "P2C Depopulation",
                          "P2C Dedicated Depopulation",  // on unless switched off
                      }));
  // The early-retimer skip line is expected before the KEM skip line.
  EXPECT_THAT(host::debug::texts(), CallSequence(std::vector<std::string>{
                                        "Skip early retimer (it's off)",
                                        kSkipLine,
                                    }));
  // The PR programming-file ids belong to family 48 only.
  EXPECT_FALSE(called("WEXAN_PR_POF_UTILITY::process_prpof_id"));
  // The timing utility does not reflect the netlist yet: the W3J3 model runs.
  EXPECT_TRUE(called("WEXAN_ENV::run_w3j3_prefit"));
}

// The queued false makes constrain_wireluts, the fourth step, fail and velmo_post_plan_ops return
// false. pre_regpack, the strength translation and the W3J3 run are then not called. The netlist
// writer still runs for velmo_dump_vo_netlist, the skip line is still printed, and the retimer's
// placeholder line never appears.
TEST_F(PostPlanTest, FailedStepSkipsTheRestButStillDumpsAndPrintsTheSkipLine) {
  start(Family::KY);
  cfg_set_on("velmo_dump_vo_netlist");
  host::script::queue<bool>("WEXAN_JOV_WIRELUT::constrain_wireluts").push(false);
  EXPECT_FALSE(velmo_post_plan_ops(true));
  EXPECT_FALSE(called("MUB_PERIPH_FLOW::pre_regpack"));
  EXPECT_FALSE(called("BAV::translate_current_strengths"));
  EXPECT_FALSE(called("WEXAN_ENV::run_w3j3_prefit"));
  EXPECT_TRUE(called("TAWN_NETLIST_WRITER::write"));
  EXPECT_THAT(host::debug::texts(), HasDebugLine(kSkipLine));
  for (const std::string& line : host::debug::texts())
    EXPECT_NE(line, "VELMO_RETIMER::run_prefit_early_retiming_flow: not built yet");
}

// With every partition able to skip the fitter, the chain calls no wire LUT step and no strength
// translation, yet r still ends up marked. The setup is clock connection code 5 on r, option 1177
// set for r, and zota_depopulation_by_instance in the spec.
TEST_F(PostPlanTest, AllPartitionsPreservedRunsOnlyTheForcedDepopulation) {
  start(Family::KY);
  host::wexan::set_all_partitions_can_skip_fitter(true);
  // A register assigned to be a pipeline register, on a global clock.
  DeviceSpec spec = host::device::spec();
  spec.zota_depopulation_by_instance = true;
  host::device::configure(spec);
  auto n = host::testing::netlist();
  auto r = n.reg("r").clk(n.input_port("clk")).d(n.input_port("in")).atom();
  r->get_input_term_by_type(DB_INPUT_PORT_CLK, 0)->set_connection_code(5);
  host::options::set(1177, 6, "424", "r");
  EXPECT_TRUE(velmo_post_plan_ops(false));
  EXPECT_TRUE(r->is_zota_marked());
  EXPECT_FALSE(called("WEXAN_JOV_WIRELUT::insert_wireluts"));
  EXPECT_FALSE(called("BAV::translate_current_strengths"));
  EXPECT_THAT(host::debug::texts(), CallSequence(std::vector<std::string>{
                                        "Skip post-plan ops because SR says all partitions are preserved!",
                                        "Running LUTRAM depop in SR in case lutram atoms are changed.",
                                        kSkipLine,
                                    }));
  // The depopulation's failure is the step's.
  host::script::queue<bool>("YUN_UTILITY::depopulate_registers").push(false);
  // A false from depopulate_registers on this short path becomes velmo_post_plan_ops's own result.
  EXPECT_FALSE(velmo_post_plan_ops(false));
}

// The depopulation after early retiming runs only when asked for: here it
// would warn that the retimer is off.
TEST_F(PostPlanTest, DepopulationAfterEarlyRetimingOnlyWhenAskedFor) {
  start(Family::KY);
  DeviceSpec spec = host::device::spec();
  spec.zota_depopulation = true;
  spec.zento_retimer_disabled = true;
  host::device::configure(spec);
  // The stack-held YUN environment is handed to the host for this test and cleared before the test
  // returns, so the host keeps no pointer to it afterwards.
  HOST_YUN_ENV yun_env;
  host::wexan::set_yun_env(&yun_env);
  // Counts posted messages with id 18881. The first run posts none while skip_early_depop keeps
  // its default; switching it off makes the next run post exactly one, with the retimer disabled
  // in the spec.
  auto warnings = [] {
    int n = 0;
    for (const auto& m : host::messages::posted()) n += m.id == 18881;
    return n;
  };
  EXPECT_TRUE(velmo_post_plan_ops(false));
  EXPECT_EQ(warnings(), 0);
  cfg_set_off("skip_early_depop");
  EXPECT_TRUE(velmo_post_plan_ops(false));
  EXPECT_EQ(warnings(), 1);
  host::wexan::set_yun_env(nullptr);
}

// A depopulation after early retiming that fails fails the post-plan chain:
// the strengths are not translated and nothing is rebuilt.
TEST_F(PostPlanTest, AFailedDepopulationAfterEarlyRetimingFailsTheChain) {
  // Here the retimer is not disabled, so once skip_early_depop is off a successful
  // depopulate_netlist leads on to the strength translation. In the second run depopulate_netlist
  // is scripted to fail: the chain returns false, and neither the translation nor the W3J3 run is
  // called.
  start(Family::KY);
  DeviceSpec spec = host::device::spec();
  spec.zota_depopulation = true;
  host::device::configure(spec);
  HOST_YUN_ENV yun_env;
  host::wexan::set_yun_env(&yun_env);
  cfg_set_off("skip_early_depop");
  EXPECT_TRUE(velmo_post_plan_ops(false));
  EXPECT_TRUE(called("YUN_UTILITY::depopulate_netlist"));
  EXPECT_TRUE(called("BAV::translate_current_strengths"));

  host::clear_calls();
  host::script::queue<bool>("YUN_UTILITY::depopulate_netlist").push(false);
  EXPECT_FALSE(velmo_post_plan_ops(false));
  EXPECT_TRUE(called("YUN_UTILITY::depopulate_netlist"));
  EXPECT_FALSE(called("BAV::translate_current_strengths"));
  EXPECT_FALSE(called("WEXAN_ENV::run_w3j3_prefit"));
  host::wexan::set_yun_env(nullptr);
}

// Once the taint manager records that the timing utility mirrors the atom netlist exactly, the
// chain skips the W3J3 prefit run that the default test expects.
TEST_F(PostPlanTest, TimingUtilityReflectingTheNetlistNeedsNoW3j3Run) {
  start(Family::KY);
  hov_get_atom_netlist_taint_manager()->indicate_hov_reflects_atom_netlist_exactly();
  EXPECT_TRUE(velmo_post_plan_ops(false));
  EXPECT_FALSE(called("WEXAN_ENV::run_w3j3_prefit"));
}

// Families 48 and 15 have no DEM: the timing netlist is written after the
// plan (through the intermediate snapshot). Only 48 has the PR programming
// ids.
class LargePeripheryFamiliesTest : public PostPlanTest, public ::testing::WithParamInterface<int> {};

// For Family::KX and family 15 the KEM netlist is written to disk, and the PR programming ids are
// processed only for KX. The parent-partition LUTRAM wire LUT step is not called. The chain's
// return value is not checked here.
TEST_P(LargePeripheryFamiliesTest, LargePeripheryFamiliesWriteTheKemNetlistAfterThePlan) {
  start(GetParam());
  velmo_post_plan_ops(true);
  EXPECT_TRUE(called("KEM_MANAGER::write_kem_netlist_to_disk"));
  EXPECT_EQ(called("WEXAN_PR_POF_UTILITY::process_prpof_id"), GetParam() == Family::KX);
  EXPECT_FALSE(called("WEXAN_JOV_WIRELUT::insert_wirelut_for_zota_lutram_parent_partition_in_design"));
}

// Runs the suite once with Family::KX and once with the raw family number 15.
INSTANTIATE_TEST_SUITE_P(Families, LargePeripheryFamiliesTest, ::testing::Values(Family::KX, 15));

// Option 1172 is set to "on" for five LUTs; "plain" gets no option. Only vio_out, with fan-in and
// no fan-out, is modified: bit 41 is set, its instance-name flags under mask 0xC equal 8, and the
// count line reports 1. "both" and "neither" are refused with a message, "illegal" is ignored
// because bit 41 is not legal for it, and "locked" keeps 0 under that mask.
TEST_F(PostPlanTest, LcellAsVioMarksLcellsWithOneDanglingSide) {
  start(Family::KY);
  auto n = host::testing::netlist();
  auto in = n.input_port("in");
  auto dangling_out = n.lut("vio_out", {in}, 0x2ull);            // fan-in, no fan-out
  auto both = n.lut("both", {in}, 0x2ull);
  n.output_port("o", both);                                      // both sides connected
  auto illegal = n.lut("illegal", {in}, 0x2ull);
  illegal->set_bit_legal(41, false);
  auto untouched = n.lut("plain", {in}, 0x2ull);
  auto neither = n.lut("neither", {}, 0x1ull);                  // no fan-in, no fan-out
  auto locked = n.lut("locked", {in}, 0x2ull);                  // one dangling side, but not ours to change
  locked->set_modifiable(false);
  for (const char* name : {"vio_out", "both", "illegal", "neither", "locked"})
    host::options::set(1172, 1, "on", name);

  EXPECT_TRUE(velmo_post_plan_ops(false));
  EXPECT_TRUE(dangling_out->test_bit(41));
  EXPECT_EQ(dangling_out->get_instance_name()->get_flags() & 0xCu, 8u);
  EXPECT_FALSE(both->test_bit(41));
  EXPECT_FALSE(illegal->test_bit(41));
  EXPECT_FALSE(untouched->test_bit(41));
  EXPECT_FALSE(neither->test_bit(41));
  EXPECT_FALSE(locked->test_bit(41));
  EXPECT_EQ(locked->get_instance_name()->get_flags() & 0xCu, 0u);
  EXPECT_THAT(host::debug::texts(), HasDebugLine("LCELL both must have only one dangling side."));
  EXPECT_THAT(host::debug::texts(), HasDebugLine("LCELL neither must have only one dangling side."));
  EXPECT_THAT(host::debug::texts(), HasDebugLine("Assignment LCELL_AS_VIO ignored for node illegal"));
  EXPECT_THAT(host::debug::texts(), HasDebugLine("Modified 1 LCELL(s) to have VIO flag"));
}

// On Family::KZ the zota LUTRAM wire LUT insertion returns true and logs no call at all.
TEST_F(PostPlanTest, ZotaLutramWireLutsOnlyOnFamily46) {
  start(Family::KZ);
  EXPECT_TRUE(velmo_insert_zota_lutram_wireluts());
  EXPECT_TRUE(host::calls().empty());
}
