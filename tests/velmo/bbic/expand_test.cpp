// Keep-set expansion: single passes on small partitions, the hierarchy
// pass's top-port check and the end of the iterations.
#include <map>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "jov/jov_design.h"
#include "msg/msg_base.h"
#include "pelk/pelk_symbol.h"
#include "r5t/r5t_interface.h"
#include "testing/design_builder.h"
#include "testing/host_test.h"
#include "testing/partition_builder.h"
#include "bbic_expand_fixture.h"
#include "velmo_bbic_keep_set.h"
#include "vok/vok_atom_netlist.h"
#include "wump/wump_die_info.h"
#include "yos/yos_interface.h"

using host::testing::Family;
using host::testing::HostTest;
using host::testing::LUT_INPUTS;
using host::testing::NETLIST_BUILDER;
using host::testing::SIG;

namespace {

// Returns its first input, so every LUT built with it passes its single input through unchanged;
// the tests here depend only on how atoms are connected, not on any logic function.
bool pass(const LUT_INPUTS& x) { return x[0]; }

// Extends the expansion scene with two helpers: one builds a LUT with a chosen number of driven
// inputs, the other counts trace lines.
class ExpandTest : public velmo_test::ExpandScene {
protected:
  // A LUT with `inputs` driven inputs, each from its own register.
  VOK_ATOM_NODE* wide_lut(int inputs) {
    // Named with the partition's "P|" prefix like the scene's other atoms, so atom("P|d0") and the
    // rest resolve by the same naming.
    VOK_ATOM_NODE* lut = VOK_ATOM_FACTORY::create_node(VOK_ATOM_KIND::COMB_CELL);
    lut->set_name("P|wide");
    net()->add_node(lut);
    lut->add_output_term(DB_OUTPUT_PORT_TYPE(0), 0);
    // Input i goes on port type 12 + i % 6 at slot i / 6. Six inputs fill types 12 to 17 at slot
    // 0; a seventh (i = 6) lands on type 12, slot 1. Each input is connected to the output of its
    // own register P|d<i>, so the scene must already contain at least `inputs` such registers.
    for (int i = 0; i < inputs; ++i)
      vok_connect(atom("P|d" + std::to_string(i))->get_oterm_slot(0),
                  lut->add_input_term(static_cast<DB_INPUT_PORT_TYPE>(12 + (i % 6)), i / 6));
    return lut;
  }
  // Counts exact matches among all debug texts recorded so far. Texts pile up across calls within
  // one test, so a count of 1 means the line appeared once over every run in that test: a missing
  // line and a repeated one both fail.
  static int count_lines(const std::string& text) {
    int n = 0;
    for (const auto& l : host::debug::texts()) n += l == text;
    return n;
  }
};

// Seven registers d0 to d6 are all fed by the same input; they exist to be the drivers of the wide
// LUTs built below.
TEST_F(ExpandTest, SevenDrivenInputsKeepTheDriversSixDoNot) {
  partition([](NETLIST_BUILDER& c) {
    auto in = c.input("i");
    for (int i = 0; i < 7; ++i) c.reg("d" + std::to_string(i)).d(in);
  });
  // With every pass off and only the seven-input pass restored, any driver that gets added can
  // only come from that pass.
  all_passes_off();
  host::cfg::unset("jov_bbic_expand_seven_luts");  // back to its default: on
  VOK_ATOM_NODE* six = wide_lut(6);
  six->add_input_term(static_cast<DB_INPUT_PORT_TYPE>(12), 1);  // a seventh input without a source does not count
  VELMO_BBIC_KEEP_SET k;
  k.insert(six);
  // Six driven inputs plus one unconnected term at the seventh position's port and slot do not
  // reach the threshold, so d0 is not added.
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  EXPECT_FALSE(k.contains(atom("P|d0")));
  // Removes the six-input LUT before the second build, so the netlist never holds two nodes with
  // the name P|wide.
  net()->remove(six);
  VOK_ATOM_NODE* seven = wide_lut(7);
  VELMO_BBIC_KEEP_SET k7;
  k7.insert(seven);
  velmo_bbic_expand_nodes_to_keep(p, net(), k7);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(k7.contains(atom("P|d" + std::to_string(i)))) << i;
  // The set grows from 1 (the LUT) to 8 (the LUT and its seven drivers) in iteration 0 of
  // partition P. The six-input run added nothing and wrote no such line, so exactly one appears.
  EXPECT_EQ(count_lines("expand_nodes_to_keep[P:0]: 1 -> 8"), 1);
}

// Each register gets an enum value under key 72 and an int value under key 119; the test checks
// only which combinations count as settings.
TEST_F(ExpandTest, ClockSkewThresholds) {
  partition([](NETLIST_BUILDER& c) {
    auto in = c.input("i");
    for (const char* r : {"low", "borrow", "pulse", "missing"}) c.lut(std::string(r) + "_out", {c.reg(r).d(in)}, pass);
  });
  // The name is prefixed with "P|" here, so callers pass the bare register name.
  auto set = [&](const char* r, int pw, int borrow) {
    yos_current_interface()->set_enum_data(atom(std::string("P|") + r), static_cast<YOS_ENUM_DATA_ENUM>(72), pw);
    yos_current_interface()->set_int_data(atom(std::string("P|") + r), static_cast<YOS_INT_DATA_ENUM>(119), borrow);
  };
  set("low", 1, 199);
  set("borrow", 0, 200);
  set("pulse", 2, 0);
  // P|missing gets only the int value and no enum value; even at 500 it does not count, so the int
  // value alone is not enough.
  yos_current_interface()->set_int_data(atom("P|missing"), static_cast<YOS_INT_DATA_ENUM>(119), 500);
  // The cases as set up: enum 1 with 199 does not count, enum 0 with 200 counts, enum 2 with 0
  // counts, and no enum with 500 does not count.
  EXPECT_FALSE(velmo_bbic_has_clock_skew_settings(atom("P|low")));
  EXPECT_TRUE(velmo_bbic_has_clock_skew_settings(atom("P|borrow")));
  EXPECT_TRUE(velmo_bbic_has_clock_skew_settings(atom("P|pulse")));
  EXPECT_FALSE(velmo_bbic_has_clock_skew_settings(atom("P|missing")));
  // The test rfind(prefix, 0) == 0 is true only when the text starts with the prefix; no such line
  // may appear, because no trace was requested.
  for (const auto& l : host::debug::texts())  // each register's settings traced only when asked for
    EXPECT_NE(l.rfind("BBIC clock skew:", 0), 0u) << l;
  // expand_ffs keeps one fanout of each register with settings.
  VELMO_BBIC_KEEP_SET k;
  for (const char* r : {"P|low", "P|borrow", "P|pulse", "P|missing"}) k.insert(atom(r));
  // All four registers are seeded, but only the two found to have settings (borrow, pulse) gain
  // their LUT fanout.
  velmo_bbic_expand_ffs(net(), k);
  EXPECT_FALSE(k.contains(atom("P|low_out")));
  EXPECT_TRUE(k.contains(atom("P|borrow_out")));
  EXPECT_TRUE(k.contains(atom("P|pulse_out")));
  EXPECT_FALSE(k.contains(atom("P|missing_out")));
  // The two registers with settings yield two fanouts; none of the seeded registers is a zota
  // register, hence 0 zotas.
  EXPECT_EQ(count_lines("expand_ffs added 2 fanouts for 2 nodes with clock skew settings and 0 zotas"), 1);
}

// A five-cell carry chain is seeded from its middle cell alone, so closing the chain has to walk
// in both directions.
TEST_F(ExpandTest, ChainClosureFromOneMember) {
  partition([](NETLIST_BUILDER& c) { c.carry_chain("add", 5); });
  all_passes_off();
  cfg_set_on("jov_bbic_expand_chains");
  // With the bypass driver rule off, only chain membership can add cells to the set.
  cfg_set_off("jov_bbic_expand_chain_bypass_ff_driver");
  std::vector<VOK_ATOM_NODE*> cells;
  for (VOK_ATOM_NODE* a : net()->get_atom_list())
    if (a->get_kind() == VOK_ATOM_KIND::ARITH_CELL) cells.push_back(a);
  // The builder must produce exactly five arithmetic cells; otherwise the chain checks below would
  // prove nothing.
  ASSERT_EQ(cells.size(), 5u);
  VELMO_BBIC_KEEP_SET k;
  k.insert(cells[2]);
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  for (VOK_ATOM_NODE* c : cells) EXPECT_TRUE(k.contains(c));
}

// The default passes stay on here. Each count of 1 shows the hierarchy pass and the global-fanout
// pass each ran exactly once and added nothing, so an empty set stops after that first iteration.
TEST_F(ExpandTest, EmptyKeepSetEndsAfterOneQuietIteration) {
  partition([](NETLIST_BUILDER& c) { c.output("o", c.lut("l", {c.input("i")}, pass)); });
  VELMO_BBIC_KEEP_SET k;
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  EXPECT_TRUE(k.empty());
  EXPECT_EQ(count_lines("BBIC: expand_hierarchical added 0 nodes for partition P"), 1);
  EXPECT_EQ(count_lines("bbic_expand_global_fanout added 0 nodes"), 1);
}

// The top partition's netlist has the input port tp, but the keep set is empty. The call must end
// in an internal error whose condition text matches the string below exactly.
TEST_F(ExpandTest, HierarchyPassWantsEveryTopPortKept) {
  NETLIST_BUILDER n = host::testing::netlist();
  n.input_port("tp");
  JOV_PARTITION* top = host::testing::top_partition();
  VELMO_BBIC_KEEP_SET k;
  // The error is caught by the helper and returned, so the test continues and can check the
  // condition text.
  const auto e = host::testing::expect_internal_error([&] { velmo_bbic_expand_nodes_to_keep(top, top->get_state()->get_atom_netlist(), k); });
  EXPECT_EQ(e.condition, "!node->is_port() || !partition->is_top()");
}

// The chain is i -> m -> l -> o, and only the output port o is seeded.
TEST_F(ExpandTest, HierarchyPassKeepsNeighboursOfKeptPorts) {
  partition([](NETLIST_BUILDER& c) { c.output("o", c.lut("l", {c.lut("m", {c.input("i")}, pass)}, pass)); });
  all_passes_off();
  VELMO_BBIC_KEEP_SET k;
  k.insert(atom("P|o"));
  // All passes are off, yet l is still added: the hierarchy expansion runs regardless of those
  // switches.
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  // One level per iteration: l, then nothing more from l (only ports and
  // boxes are expanded).
  EXPECT_TRUE(k.contains(atom("P|l")));
  // m is not reached: l is a LUT, not a port or box, so it takes no level of its own.
  EXPECT_FALSE(k.contains(atom("P|m")));
}

// The top partition's kept ports are walked to the first registers (inputs
// forward, outputs backward); elsewhere a kept port or box takes one level
// of neighbours, global ones too unless the partition has clock routing.
TEST_F(ExpandTest, TopPortsAreWalkedToTheirRegisters) {
  {
    NETLIST_BUILDER n = host::testing::netlist();
    auto r = n.reg("r").d(n.lut("a", {n.input_port("tp")}, pass));
    n.output_port("op", n.lut("b", {r}, pass));
    JOV_PARTITION* top = host::testing::top_partition();
    all_passes_off();
    VELMO_BBIC_KEEP_SET k;
    // Seeding both ports also keeps this top partition clear of the top-port check shown two tests
    // above.
    k.insert(n.find("tp"));
    k.insert(n.find("op"));
    velmo_bbic_expand_nodes_to_keep(top, top->get_state()->get_atom_netlist(), k);
    for (const char* name : {"a", "r", "b"}) EXPECT_TRUE(k.contains(n.find(name))) << name;
  }
}

// l reads g and j and drives o; g's connection is marked global below, j's is left alone.
TEST_F(ExpandTest, OneLevelTakesGlobalNeighboursOnlyWithoutClockRouting) {
  partition([](NETLIST_BUILDER& c) {
    auto g = c.lut("g", {c.input("i")}, pass);
    c.output("o", c.lut("l", {g, c.input("j")}, pass));
  });
  VOK_ATOM_NODE* l = atom("P|l");
  l->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(12), 0)->set_connection_code(5);  // g's: global
  // The same call runs with and without the ordinary-only flag; only g, the global neighbour,
  // depends on it. j (fan-in) and o (fan-out) are kept either way.
  for (bool ordinary_only : {false, true}) {
    VELMO_BBIC_KEEP_SET k;
    velmo_bbic_expand_one_level(l, k, ordinary_only);
    EXPECT_EQ(k.contains(atom("P|g")), !ordinary_only) << ordinary_only;
    EXPECT_TRUE(k.contains(atom("P|j"))) << ordinary_only;
    EXPECT_TRUE(k.contains(atom("P|o"))) << ordinary_only;
  }
}

// A kept LUTRAM keeps one of its fan-outs (on unless switched off).
TEST_F(ExpandTest, AKeptLutramKeepsAFanoutByDefault) {
  // m is a LUTRAM that reads i, is clocked by c, and feeds f, which drives the output o.
  partition([](NETLIST_BUILDER& c) {
    auto m = c.lutram("m").data_in(c.input("i")).clk(c.input("c"));
    c.output("o", c.lut("f", {m.out()}, pass));
  });
  // Every other pass that could add f is switched off, so in the first round only the
  // LUTRAM-fanout pass, left at its default, can keep f.
  for (const char* v : {"jov_bbic_expand_peripheral", "jov_bbic_expand_chains", "jov_bbic_expand_seven_luts",
                        "jov_bbic_expand_lutram_slices", "jov_bbic_expand_qfbk", "jov_bbic_expand_ffs",
                        "jov_bbic_expand_global_fanout"})
    cfg_set_off(v);
  // The order matters: the switch-off in the false round stays in effect afterwards, so the
  // default-on case has to run first.
  for (bool on : {true, false}) {
    if (!on) cfg_set_off("jov_bbic_expand_lutram_fanout");
    VELMO_BBIC_KEEP_SET k;
    k.insert(atom("P|m"));
    velmo_bbic_expand_nodes_to_keep(p, net(), k);
    EXPECT_EQ(k.contains(atom("P|f")), on) << on;
  }
}

// gen drives the clocks of both a and b; with those connections marked global, gen has two global
// destinations.
TEST_F(ExpandTest, GlobalFanoutKeepsOneDestination) {
  partition([](NETLIST_BUILDER& c) {
    auto clk = c.reg("gen").d(c.input("i"));
    c.reg("a").clk(clk);
    c.reg("b").clk(clk);
  });
  for (const char* r : {"P|a", "P|b"}) atom(r)->get_input_term_by_type(DB_INPUT_PORT_CLK, 0)->set_connection_code(5);
  all_passes_off();
  cfg_set_on("jov_bbic_expand_global_fanout");
  VELMO_BBIC_KEEP_SET k;
  k.insert(atom("P|gen"));
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  EXPECT_TRUE(k.contains(atom("P|b")));  // the highest id
  EXPECT_FALSE(k.contains(atom("P|a")));
  // One destination means one node added, whichever of the two is picked.
  EXPECT_EQ(count_lines("bbic_expand_global_fanout added 1 nodes"), 1);
}

}  // namespace

// ---------------------------------------------------------------- logic modules

namespace {

// Adds ALM-level helpers over a partition where r is fed through the LUT drv and r2 straight from
// the input; the partition-building SetUp runs first in every test here.
class LogicModuleTest : public ExpandTest {
protected:
  // A site gid of LAB tile (3, 3).
  static unsigned site(int sub) { return host::device::die_info()->get_place_info()->get_global_id(0, 3, 3, sub); }
  // A bare logic module with a single output term (type 0, slot 0); the carry helper below looks
  // that term up as the carry-out.
  VOK_ATOM_NODE* module(const std::string& name) {
    VOK_ATOM_NODE* m = VOK_ATOM_FACTORY::create_node(VOK_ATOM_KIND::LOGIC_MODULE);
    m->set_name("P|" + name);
    net()->add_node(m);
    m->add_output_term(DB_OUTPUT_PORT_TYPE(0), 0);
    return m;
  }
  // Adds a fresh carry-in term on `to` for every call, so one carry-out can feed several cells, as
  // the branch test below needs.
  static void carry(VOK_ATOM_NODE* from, VOK_ATOM_NODE* to) {
    VOK_ATOM_OTERM* cout = from->get_output_term_by_type(DB_OUTPUT_PORT_CARRY_OUT, 0);
    vok_connect(cout, to->add_input_term(DB_INPUT_PORT_CARRY_IN, 0));
  }
  // The base SetUp has to run first so the scene exists before the partition is built into it.
  void SetUp() override {
    ExpandTest::SetUp();
    partition([](NETLIST_BUILDER& c) {
      auto in = c.input("i");
      c.reg("r").d(c.lut("drv", {in}, pass));
      c.reg("r2").d(in);
    });
    // Set so the tests can add modules and atoms to the netlist after it has been built.
    net()->set_modifiable(true);
  }
};

}  // namespace

// With a key of 6, sub-locations 0 to 5 form one ALM: site 0 (m) and site 1 (r) share it, while
// site 7 gives 7 / 6 = 1, the next ALM.
TEST_F(LogicModuleTest, KeptRegisterKeepsItsAlmAndTheDriversOfItsRegisters) {
  VOK_ATOM_NODE* m = module("m");
  m->set_location(site(0), 644);
  atom("P|r")->set_location(site(1), 643);
  atom("P|r2")->set_location(site(7), 643);  // another ALM
  VELMO_BBIC_KEEP_SET k;
  k.insert(atom("P|r"));
  // Returns true because the set grew: r pulls in m, its ALM's module, and drv, the driver of a
  // register in that ALM.
  EXPECT_TRUE(velmo_bbic_expand_logic_modules_by_ffs(net(), k, velmo_bbic_alm_key_function(6)));
  EXPECT_TRUE(k.contains(m));
  EXPECT_TRUE(k.contains(atom("P|drv")));
  EXPECT_FALSE(k.contains(atom("P|r2")));
  // A second call finds nothing new and returns false, so the return value reports growth, not
  // success.
  EXPECT_FALSE(velmo_bbic_expand_logic_modules_by_ffs(net(), k, velmo_bbic_alm_key_function(6)));
}

// r is placed on a routing gid instead of a placement site, with element kind 282.
TEST_F(LogicModuleTest, RegisterInARoutingSlotIsNoTrigger) {
  VOK_ATOM_NODE* m = module("m");
  m->set_location(site(0), 644);
  // A routing slot whose location is the module's ALM: only its being a
  // routing element keeps it from the ALM map.
  const auto* die = host::device::die_info();
  DEV_LOCATION at;
  ASSERT_TRUE(die->get_location(site(0), at));
  unsigned slot = 0;
  // Scans routing gids (top bit set) for one on the same tile and in the same group of six
  // sub-locations as site(0). Such a gid always has its top bit set, so it is never 0, which lets
  // 0 mark not found.
  for (unsigned i = 0; i < (1u << 20) && slot == 0; ++i) {
    DEV_LOCATION loc;
    const unsigned gid = i | 0x80000000u;
    if (die->get_location(gid, loc) && loc[DEV_LOCATION_X] == at[DEV_LOCATION_X] &&
        loc[DEV_LOCATION_Y] == at[DEV_LOCATION_Y] && loc[DEV_LOCATION_SUB] / 6 == at[DEV_LOCATION_SUB] / 6)
      slot = gid;
  }
  ASSERT_NE(slot, 0u);
  atom("P|r")->set_location(slot, 282);
  VELMO_BBIC_KEEP_SET k;
  k.insert(atom("P|r"));
  // Even though r's location matches m's ALM, no growth occurs and m stays out of the set.
  EXPECT_FALSE(velmo_bbic_expand_logic_modules_by_ffs(net(), k, velmo_bbic_alm_key_function(6)));
  EXPECT_FALSE(k.contains(m));
}

// Module a is placed and b is not; each of the two checks is tripped in turn.
TEST_F(LogicModuleTest, TwoModulesInOneAlmOrAnUnplacedModuleAreInternalErrors) {
  module("a")->set_location(site(0), 644);
  VOK_ATOM_NODE* b = module("b");
  VELMO_BBIC_KEEP_SET k;
  // First, the unplaced b trips the check that each module's ALM location is found.
  auto e = host::testing::expect_internal_error([&] { velmo_bbic_expand_logic_modules_by_ffs(net(), k, velmo_bbic_alm_key_function(6)); });
  EXPECT_EQ(e.condition, "std::get<BBIC_ALM_LOC_FOUND>(alm_loc)");
  // Site 3 falls in the same ALM as a's site 0 (3 / 6 = 0 for both), so after placing b the
  // duplicate-ALM check trips instead.
  b->set_location(site(3), 644);
  e = host::testing::expect_internal_error([&] { velmo_bbic_expand_logic_modules_by_ffs(net(), k, velmo_bbic_alm_key_function(6)); });
  EXPECT_EQ(e.condition, "atoms_in_logic_module_alms.count( alm_loc ) == 0");
}

// c0 to c4 are linked carry-out to carry-in; c3 also carries into side.
TEST_F(LogicModuleTest, KeptModuleKeepsItsChainBothWaysUpToABranch) {
  std::vector<VOK_ATOM_NODE*> chain;
  for (int i = 0; i < 5; ++i) chain.push_back(module("c" + std::to_string(i)));  // output 0 is the carry-out
  for (int i = 0; i + 1 < 5; ++i) carry(chain[i], chain[i + 1]);
  // c3's carry-out also feeds another cell: the forward walk stops at c3.
  VOK_ATOM_NODE* side = module("side");
  carry(chain[3], side);
  VELMO_BBIC_KEEP_SET k;
  k.insert(chain[2]);
  // Seeded at c2, the walk goes back to c0 and forward to c3, where two carry readers stop it. c4
  // and side are left out, and the call returns true because the set grew.
  EXPECT_TRUE(velmo_bbic_expand_logic_modules_by_chains(net(), k));
  for (int i = 0; i <= 3; ++i) EXPECT_TRUE(k.contains(chain[i])) << i;
  EXPECT_FALSE(k.contains(chain[4]));
  EXPECT_FALSE(k.contains(side));
}

// Three bare LUTRAMs with no terms; only their placement decides which ones are kept.
TEST_F(LogicModuleTest, LutRamSlicesKeepTheirNeighbours) {
  std::vector<VOK_ATOM_NODE*> rams;
  for (int i = 0; i < 3; ++i) {
    VOK_ATOM_NODE* m = VOK_ATOM_FACTORY::create_node(VOK_ATOM_KIND::LUTRAM);
    m->set_name("P|m" + std::to_string(i));
    net()->add_node(m);
    rams.push_back(m);
  }
  rams[0]->set_location(site(0), 644);
  rams[1]->set_location(site(3), 644);  // same ALM
  // Site 6 gives 6 / 6 = 1, one ALM past m0's, while site 3 gives 3 / 6 = 0, the same ALM.
  rams[2]->set_location(site(6), 644);  // the next ALM
  VELMO_BBIC_KEEP_SET k;
  k.insert(rams[0]);
  velmo_bbic_expand_lutram_slices(net(), k);
  EXPECT_TRUE(k.contains(rams[1]));
  EXPECT_FALSE(k.contains(rams[2]));
  // Only m1 is added, so the count is 1.
  EXPECT_EQ(count_lines("expand_lutram_slices added 1 nodes"), 1);
}

// drv gets two extra inputs: type 13 from r2 and type 14 from r.
TEST_F(LogicModuleTest, QfbMappedRegisterDriversOfKeptLutsAreKept) {
  VOK_ATOM_NODE* lut = atom("P|drv");
  // r2 feeds the LUT through a feedback input mapped to "QFB"; r through one
  // mapped elsewhere.
  VOK_ATOM_ITERM* fb = lut->add_input_term(static_cast<DB_INPUT_PORT_TYPE>(13), 0);
  vok_connect(atom("P|r2")->get_oterm_slot(0), fb);
  VOK_ATOM_ITERM* other = lut->add_input_term(static_cast<DB_INPUT_PORT_TYPE>(14), 0);
  vok_connect(atom("P|r")->get_oterm_slot(0), other);
  // Only the first name of each mapping decides the case: r's input also names QFB, but second,
  // and r is not kept.
  R5T_INTERFACE::get_instance()->set_atom_mapping(fb, {PELK::intern(1, "QFB"), PELK::intern(1, "X")});
  R5T_INTERFACE::get_instance()->set_atom_mapping(other, {PELK::intern(1, "X"), PELK::intern(1, "QFB")});
  all_passes_off();
  // Only the feedback pass is on, so r2 can only come from it.
  cfg_set_on("jov_bbic_expand_qfbk");
  VELMO_BBIC_KEEP_SET k;
  k.insert(lut);
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  EXPECT_TRUE(k.contains(atom("P|r2")));
  EXPECT_FALSE(k.contains(atom("P|r")));
}

// Three registers are fed in different ways, two of them zota registers; the usages set below
// decide which drivers count.
TEST_F(ExpandTest, SecondarySignalAndZotaDriversOfKeptRegisters) {
  partition([](NETLIST_BUILDER& c) {
    auto in = c.input("i");
    c.reg("plain").d(c.lut("data", {in}, pass)).ce(c.lut("enable", {in}, pass));
    c.reg("plain33").ce(c.lut("enable33", {in}, pass));
    SIG z = c.zota_reg("z").d(c.lut("zdata", {in}, pass));
    c.output("zo", c.lut("zuse", {z}, pass));  // a pipeline register keeps one fanout
    c.reg("fed").ce(c.zota_reg("zdrv").d(in));  // an enable: neither secondary (7, 33) nor data (20)
  });
  atom("P|plain")->get_input_term_by_type(DB_INPUT_PORT_ENA, 0)->set_usage(7);
  atom("P|plain")->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0)->set_usage(20);
  atom("P|plain33")->get_input_term_by_type(DB_INPUT_PORT_ENA, 0)->set_usage(33);
  atom("P|z")->get_input_term_by_type(DB_INPUT_PORT_DATA_IN, 0)->set_usage(20);
  VELMO_BBIC_KEEP_SET k;
  for (const char* r : {"P|plain", "P|plain33", "P|z", "P|fed"}) k.insert(atom(r));
  // One call adds both kinds of drivers; the log lines below count each kind on its own.
  velmo_bbic_expand_ffs(net(), k);
  EXPECT_TRUE(k.contains(atom("P|enable")));    // usage 7
  EXPECT_TRUE(k.contains(atom("P|enable33")));  // usage 33
  EXPECT_FALSE(k.contains(atom("P|data")));   // data of a plain register
  EXPECT_TRUE(k.contains(atom("P|zdata")));   // data of a pipeline register
  EXPECT_TRUE(k.contains(atom("P|zdrv")));    // a pipeline register driving other than usage 20
  EXPECT_TRUE(k.contains(atom("P|zuse")));
  // The 2 are enable and enable33; the 1 zota driver is zdrv, which drives fed's enable.
  EXPECT_EQ(count_lines("expand_ffs added 2 + 1 (zota) secondary signal drivers"), 1);
  // zdrv, kept by this pass and later in the netlist, is handled in the
  // same pass: its data driver is kept too.
  EXPECT_TRUE(k.contains(atom("P|i")));
  // The two data drivers of zota registers: zdata for z and i for zdrv.
  EXPECT_EQ(count_lines("expand_ffs added 2 drivers for zota ffs"), 1);
}

// The passes test keep-set membership as they scan the netlist: a chain
// laid out against the netlist order grows by one link per pass (and stops
// after ten growing iterations); laid out along it, one pass takes it all.
TEST_F(ExpandTest, StopsAfterTenGrowingIterations) {
  // g0 to g13 form a clock chain laid out against the netlist order; f0 to f2 form one laid out
  // along it.
  partition([](NETLIST_BUILDER& c) {
    // g13 first in the netlist, g0 last; each g<i> is clocked by g<i-1>.
    std::vector<host::testing::REG_BUILDER> regs;
    // g13 to g1 are made first, so g0, made after them, comes last in the netlist.
    for (int i = 13; i >= 1; --i) regs.push_back(c.reg("g" + std::to_string(i)));
    SIG prev = c.reg("g0").d(c.input("i"));
    for (int i = 1; i < 14; ++i) {
      // regs[0] is g13 and regs[12] is g1, so index 13 - i picks g<i>: for i = 1 that is regs[12],
      // which is g1.
      host::testing::REG_BUILDER& r = regs[static_cast<std::size_t>(13 - i)];
      r.clk(prev);
      prev = r;
    }
    // Along the netlist order: f0 clocks f1, which clocks f2.
    SIG f = c.reg("f0").d(c.input("j"));
    for (int i = 1; i < 3; ++i) f = c.reg("f" + std::to_string(i)).clk(f);
  });
  // Marks the clocks of f1 and f2 as global, so the global-fanout pass follows the f chain.
  for (int i = 1; i < 3; ++i)
    atom("P|f" + std::to_string(i))->get_input_term_by_type(DB_INPUT_PORT_CLK, 0)->set_connection_code(5);
  all_passes_off();
  cfg_set_on("jov_bbic_expand_global_fanout");
  VELMO_BBIC_KEEP_SET along;
  along.insert(atom("P|f0"));
  velmo_bbic_expand_nodes_to_keep(p, net(), along);
  // f0 finds f1 and then f2 in a single scan, so one iteration takes the set from 1 to 3.
  EXPECT_EQ(along.size(), 3u);
  EXPECT_EQ(count_lines("expand_nodes_to_keep[P:0]: 1 -> 3"), 1);
  // Only now do the g clocks become global, so the first run above saw no global g link.
  for (int i = 1; i < 14; ++i)
    atom("P|g" + std::to_string(i))->get_input_term_by_type(DB_INPUT_PORT_CLK, 0)->set_connection_code(5);
  all_passes_off();
  cfg_set_on("jov_bbic_expand_global_fanout");
  VELMO_BBIC_KEEP_SET k;
  k.insert(atom("P|g0"));
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  // g0 plus g1 to g10, one link per iteration for ten iterations; g11 to g13 stay out because the
  // loop stops.
  EXPECT_EQ(k.size(), 11u);
  int growth_lines = 0;
  for (const auto& l : host::debug::texts()) growth_lines += l.rfind("expand_nodes_to_keep[P:", 0) == 0;
  // Growth lines from both runs are counted, because texts are never cleared within a test.
  EXPECT_EQ(growth_lines, 1 + 10);  // the chain along the order, then this one
  // The tenth iteration (index 9) is the last that runs; it grows the set from 10 to 11.
  EXPECT_EQ(count_lines("expand_nodes_to_keep[P:9]: 10 -> 11"), 1);
}

// Builds a top netlist of pads: x with a partner LUT and an I/O register, z set up the same way
// but not seeded, and w driving the output pad q2 through drive.
TEST_F(ExpandTest, PeripheryPassKeepsPadPartnersAndObufDrivers) {
  NETLIST_BUILDER n = host::testing::netlist();
  auto pad = n.io_in("x");
  auto partner = n.lut("partner", {pad}, pass);
  auto reg = n.reg("outreg").d(n.lut("before", {n.io_in("y")}, pass));
  n.io_out("q", reg);
  JOV_PARTITION* top = host::testing::top_partition();
  VOK_ATOM_NODE* pad_atom = nullptr;
  for (VOK_ATOM_NODE* a : top->get_state()->get_atom_netlist()->get_atom_list())
    if (a->is_io_pad() && a->get_string_hpath() == "x") pad_atom = a;
  ASSERT_NE(pad_atom, nullptr);
  // Stores partner's id on pad x under int data 429; the periphery pass then keeps that partner
  // for a kept pad.
  yos_current_interface()->set_int_data(pad_atom, static_cast<YOS_INT_DATA_ENUM>(429), partner.id());
  // The input pad also feeds an I/O register directly. A second pad is not
  // kept: its partner and its I/O register are not either.
  auto io_reg = n.atom(VOK_ATOM_KIND::IO_REGISTER, "io_reg").input(DB_INPUT_PORT_DATA_IN, 0, SIG(pad_atom));
  n.io_in("z");
  auto partner_z = n.lut("partner_z", {n.find("z~ibuf")}, pass);
  VOK_ATOM_NODE* pad_z = nullptr;
  for (VOK_ATOM_NODE* a : top->get_state()->get_atom_netlist()->get_atom_list())
    if (a->is_io_pad() && a->get_string_hpath() == "z") pad_z = a;
  ASSERT_NE(pad_z, nullptr);
  yos_current_interface()->set_int_data(pad_z, static_cast<YOS_INT_DATA_ENUM>(429), partner_z.id());
  auto io_reg_z = n.atom(VOK_ATOM_KIND::IO_REGISTER, "io_reg_z").input(DB_INPUT_PORT_DATA_IN, 0, SIG(pad_z));
  // A kept output pad keeps the logic that drives it.
  auto drive = n.lut("drive", {n.io_in("w")}, pass);
  n.io_out("q2", drive);
  VOK_ATOM_NODE* pad_q2 = nullptr;
  for (VOK_ATOM_NODE* a : top->get_state()->get_atom_netlist()->get_atom_list())
    if (a->is_io_pad() && a->get_string_hpath() == "q2") pad_q2 = a;
  ASSERT_NE(pad_q2, nullptr);
  all_passes_off();
  // Only the periphery pass is restored; the other passes stay off.
  host::cfg::unset("jov_bbic_expand_peripheral");  // back to its default: on
  VELMO_BBIC_KEEP_SET k;
  // Every top port is seeded, because the hierarchy pass stops with an internal error on a top
  // port missing from the set.
  for (VOK_ATOM_NODE* a : top->get_state()->get_atom_netlist()->get_atom_list())
    if (a->is_port()) k.insert(a);
  k.insert(pad_atom);
  k.insert(reg);
  k.insert(pad_q2);
  velmo_bbic_expand_nodes_to_keep(top, top->get_state()->get_atom_netlist(), k);
  EXPECT_TRUE(k.contains(drive));
  EXPECT_TRUE(k.contains(partner));
  EXPECT_TRUE(k.contains(n.find("before")));  // the output register's logic
  EXPECT_TRUE(k.contains(io_reg));
  // The input buffer between pad x and its reader is not added, even though it sits next to a kept
  // pad.
  EXPECT_FALSE(k.contains(n.find("x~ibuf")));  // not a peripheral atom
  EXPECT_FALSE(k.contains(partner_z));
  EXPECT_FALSE(k.contains(io_reg_z));
  // A bidirectional pad drives its input buffer, so it counts as an input
  // pad and its peripheral fanouts are kept by the same rule; no pad atom
  // reports itself bidirectional apart from that (only the bidirectional
  // port kind does, and it is no pad), so the bidirectional test in the
  // periphery pass cannot change a keep set on its own.
}

// Each of three ALMs holds module lm<i> at site 6i and register lr<i> at site 6i + 1.
TEST_F(LogicModuleTest, OneMapPerCallGivesTheSameKeepSetAsOnePerRound) {
  // Three ALMs, chained modules, registers fed by each other across ALMs.
  std::vector<VOK_ATOM_NODE*> mods, regs;
  for (int i = 0; i < 3; ++i) {
    mods.push_back(module("lm" + std::to_string(i)));
    mods.back()->set_location(site(6 * i), 644);
    VOK_ATOM_NODE* r = VOK_ATOM_FACTORY::create_node(VOK_ATOM_KIND::CORE_REGISTER);
    r->set_name("P|lr" + std::to_string(i));
    net()->add_node(r);
    r->add_output_term(DB_OUTPUT_PORT_TYPE(4), 0);
    r->set_location(site(6 * i + 1), 643);
    regs.push_back(r);
  }
  carry(mods[0], mods[1]);
  vok_connect(regs[1]->get_oterm_slot(0), regs[2]->add_input_term(DB_INPUT_PORT_DATA_IN, 0));
  vok_connect(mods[2]->get_oterm_slot(0), regs[0]->add_input_term(DB_INPUT_PORT_DATA_IN, 0));
  const VELMO_BBIC_ALM_KEY_FN key = velmo_bbic_alm_key_function(6);
  // Built once and reused for every seed and call below; this works only because nothing is added
  // to the netlist after the map is built.
  const VELMO_BBIC_ALM_MAP map = velmo_bbic_build_alm_map(net(), key);
  // Three seeds start from different ALMs and link kinds (register data, carry, module output);
  // each run must grow past its seed.
  for (VOK_ATOM_NODE* seed : {regs[0], regs[2], mods[1]}) {
    VELMO_BBIC_KEEP_SET per_round, per_call;
    per_round.insert(seed);
    per_call.insert(seed);
    velmo_bbic_expand_logic_modules(net(), per_round, key);
    velmo_bbic_expand_logic_modules(net(), per_call, key, &map);
    ASSERT_EQ(per_round.size(), per_call.size());
    for (VOK_ATOM_NODE* a : per_round.nodes()) EXPECT_TRUE(per_call.contains(a));
    EXPECT_GT(per_round.size(), 1u);
  }
}

// ---------------------------------------------------------------- periphery, chains, slices, round bound

namespace {

// Creates, names and adds a bare atom with no terms, so callers add the terms they need. The name
// is used as given, so callers include the "P|" prefix themselves.
VOK_ATOM_NODE* add_atom(VOK_ATOM_NETLIST* n, VOK_ATOM_KIND kind, const std::string& name) {
  VOK_ATOM_NODE* a = VOK_ATOM_FACTORY::create_node(kind);
  a->set_name(name);
  n->add_node(a);
  return a;
}

}  // namespace

// pr's output feeds l1 (type 13), and l1 -> r -> after follows from there.
TEST_F(ExpandTest, PeripheryPassKeepsPrBlockFanoutsUpToTheFirstRegisters) {
  partition([](NETLIST_BUILDER& c) { c.lut("after", {c.reg("r").d(c.lut("l1", {c.input("i")}, pass))}, pass); });
  net()->set_modifiable(true);
  VOK_ATOM_NODE* pr = add_atom(net(), VOK_ATOM_KIND::PRBLOCK, "P|pr");
  vok_connect(pr->add_output_term(DB_OUTPUT_PORT_TYPE(0), 0), atom("P|l1")->add_input_term(static_cast<DB_INPUT_PORT_TYPE>(13), 0));
  all_passes_off();
  VELMO_BBIC_KEEP_SET off;
  off.insert(pr);
  velmo_bbic_expand_nodes_to_keep(p, net(), off);
  // With the periphery pass off, nothing else adds l1.
  EXPECT_FALSE(off.contains(atom("P|l1")));  // the pass itself does the work
  host::cfg::unset("jov_bbic_expand_peripheral");  // back to its default: on
  VELMO_BBIC_KEEP_SET k;
  k.insert(pr);
  velmo_bbic_expand_nodes_to_keep(p, net(), k);
  EXPECT_TRUE(k.contains(atom("P|l1")));
  EXPECT_TRUE(k.contains(atom("P|r")));
  // The walk from pr keeps l1 and stops at the first register r, so after, beyond r, is not kept.
  EXPECT_FALSE(k.contains(atom("P|after")));
}

// cells[0]'s sum output, with usage 8, feeds two readers s1 and s2, and src drives cells[1].
TEST_F(ExpandTest, ChainKeepsOneSumOutFanoutAndItsRegisterDrivers) {
  partition([](NETLIST_BUILDER& c) {
    c.carry_chain("add", 3);
    c.reg("src").d(c.input("i"));
  });
  net()->set_modifiable(true);
  std::vector<VOK_ATOM_NODE*> cells;
  for (VOK_ATOM_NODE* a : net()->get_atom_list())
    if (a->get_kind() == VOK_ATOM_KIND::ARITH_CELL) cells.push_back(a);
  ASSERT_EQ(cells.size(), 3u);
  VOK_ATOM_OTERM* sum = cells[0]->get_output_term_by_type(DB_OUTPUT_PORT_SUM, 0);
  sum->set_usage(8);
  std::vector<VOK_ATOM_NODE*> readers;
  for (const char* r : {"P|s1", "P|s2"}) {
    readers.push_back(add_atom(net(), VOK_ATOM_KIND::COMB_CELL, r));
    vok_connect(sum, readers.back()->add_input_term(static_cast<DB_INPUT_PORT_TYPE>(12), 0));
  }
  vok_connect(atom("P|src")->get_oterm_slot(0), cells[1]->add_input_term(static_cast<DB_INPUT_PORT_TYPE>(12), 0));
  all_passes_off();
  cfg_set_on("jov_bbic_expand_chains");
  // Each run sets both switches, so values from an earlier run never carry over; the chain is
  // always seeded from its far end, cells[2].
  auto run = [&](bool sumout, bool ff_driver) {
    cfg_set_value("jov_bbic_expand_chain_sumout", sumout ? "on" : "off");
    cfg_set_value("jov_bbic_expand_chain_bypass_ff_driver", ff_driver ? "on" : "off");
    VELMO_BBIC_KEEP_SET k;
    k.insert(cells[2]);
    velmo_bbic_expand_nodes_to_keep(p, net(), k);
    return k;
  };
  VELMO_BBIC_KEEP_SET both = run(true, true);
  EXPECT_EQ(both.contains(readers[0]) + both.contains(readers[1]), 1);  // one fanout of the sum, not both
  EXPECT_TRUE(both.contains(atom("P|src")));
  VELMO_BBIC_KEEP_SET neither = run(false, false);
  EXPECT_FALSE(neither.contains(readers[0]) || neither.contains(readers[1]));
  EXPECT_FALSE(neither.contains(atom("P|src")));
  // Even with both options off, the chain itself is still closed back to cells[0].
  EXPECT_TRUE(neither.contains(cells[0]));
  // A sum output with another usage keeps no fanout.
  sum->set_usage(0);
  // With usage 0 on the sum output, no reader is kept even though the sum-out option is on.
  VELMO_BBIC_KEEP_SET other = run(true, false);
  EXPECT_FALSE(other.contains(readers[0]) || other.contains(readers[1]));
}

TEST_F(LogicModuleTest, RamSlicesKeepTheRamsOfTheirTileWhenSwitchedOn) {
  // Places a RAM atom with element kind 1337 at the given gid.
  auto ram = [&](const std::string& name, unsigned gid) {
    VOK_ATOM_NODE* a = add_atom(net(), VOK_ATOM_KIND::RAM, name);
    a->set_location(gid, 1337);
    return a;
  };
  const unsigned other_tile = host::device::die_info()->get_place_info()->get_global_id(0, 3, 4, 0);
  // Tile (3, 4) must have a site at sub-location 0, or far would have no real location.
  ASSERT_NE(other_tile, 0xFFFFFFFFu);
  VOK_ATOM_NODE* seed = ram("P|m0", site(0));
  VOK_ATOM_NODE* same = ram("P|m1", site(20));  // another sub-position, same tile
  VOK_ATOM_NODE* far = ram("P|m2", other_tile);
  VOK_ATOM_NODE* lut = add_atom(net(), VOK_ATOM_KIND::COMB_CELL, "P|l");
  lut->set_location(site(1), 644);
  VELMO_BBIC_KEEP_SET off;
  off.insert(seed);
  velmo_bbic_expand_ram_slices(net(), off);  // off unless asked for
  // The pass is off by default, so only the seed remains.
  EXPECT_EQ(off.size(), 1u);
  cfg_set_on("jov_bbic_expand_ram_slices");
  VELMO_BBIC_KEEP_SET k;
  k.insert(seed);
  velmo_bbic_expand_ram_slices(net(), k);
  EXPECT_TRUE(k.contains(same));
  EXPECT_FALSE(k.contains(far));
  // lut shares the seed's tile but is a combinational cell, not a RAM, so the pass does not take
  // it.
  EXPECT_FALSE(k.contains(lut));
  EXPECT_EQ(count_lines("expand_ram_slices added 1 nodes"), 1);
}

// Sites 1 to 4 lie in the ALM of sub-locations 0 to 5; next_alm's site 8 gives 8 / 6 = 1, the next
// ALM.
TEST_F(LogicModuleTest, BypassedRegisterKeepsTheCellsAndRegistersOfItsAlm) {
  VOK_ATOM_NODE* byp = atom("P|r");
  byp->set_location(site(1), 643);
  VOK_ATOM_NODE* plain = atom("P|r2");
  plain->set_location(site(4), 643);
  VOK_ATOM_NODE* lut = atom("P|drv");
  lut->set_location(site(2), 644);
  VOK_ATOM_NODE* lutram = add_atom(net(), VOK_ATOM_KIND::LUTRAM, "P|lr");
  lutram->set_location(site(3), 644);
  VOK_ATOM_NODE* next_alm = add_atom(net(), VOK_ATOM_KIND::COMB_CELL, "P|n");
  next_alm->set_location(site(8), 644);
  cfg_set_on("jov_bbic_expand_bypassed_ffs");
  VELMO_BBIC_KEEP_SET plain_only;
  plain_only.insert(byp);
  velmo_bbic_expand_bypassed_ffs(net(), plain_only);  // not bypassed yet: no trigger
  EXPECT_EQ(plain_only.size(), 1u);
  // Bool parameter 5 set to 1 is what makes byp count as bypassed.
  byp->set_parameter(VOK_PARAMETER_TYPE::BOOL, 5, 1);
  VELMO_BBIC_KEEP_SET k;
  k.insert(byp);
  velmo_bbic_expand_bypassed_ffs(net(), k);
  EXPECT_TRUE(k.contains(lut));
  EXPECT_TRUE(k.contains(plain));
  // lutram is in the same ALM but is not taken: only the cells and registers there (lut, plain)
  // are added.
  EXPECT_FALSE(k.contains(lutram));
  EXPECT_FALSE(k.contains(next_alm));
  EXPECT_EQ(count_lines("expand_bypassed_ffs found 1 bypassed_ffs, added 2 nodes"), 1);
}

// Pipeline "a" has 998 pairs and "b" has 999; the limit of 1000 counted rounds lies between their
// needs.
TEST_F(LogicModuleTest, LogicModuleRoundsAreBoundedAt999) {
  // n module/register pairs, each pair alone in an ALM, register i fed by
  // module i+1: each round reaches one ALM further, n + 1 rounds in all.
  std::map<const VOK_ATOM_NODE*, std::pair<unsigned, unsigned>> alm;
  // Pair i's register is fed by module i + 1, so each round reaches one ALM further along the
  // chain.
  auto pipeline = [&](const std::string& prefix, unsigned n, unsigned row) {
    std::vector<VOK_ATOM_NODE*> mods, regs;
    for (unsigned i = 0; i < n; ++i) {
      mods.push_back(module(prefix + "m" + std::to_string(i)));
      VOK_ATOM_NODE* r = add_atom(net(), VOK_ATOM_KIND::CORE_REGISTER, "P|" + prefix + "r" + std::to_string(i));
      r->add_output_term(DB_OUTPUT_PORT_TYPE(4), 0);
      regs.push_back(r);
      // A module and its register share the key (i, row); the row keeps pairs with the same i in
      // the two pipelines apart.
      alm[mods.back()] = alm[r] = {i, row};
    }
    for (unsigned i = 0; i + 1 < n; ++i)
      vok_connect(mods[i + 1]->get_oterm_slot(0), regs[i]->add_input_term(DB_INPUT_PORT_DATA_IN, 0));
    // Returns r0, where every walk starts.
    return regs.front();
  };
  VOK_ATOM_NODE* fits_seed = pipeline("a", 998, 0);
  VOK_ATOM_NODE* over_seed = pipeline("b", 999, 1);
  // The key is looked up in a map instead of being computed from sites, so 2 x 999 pairs need no
  // real placement.
  const VELMO_BBIC_ALM_KEY_FN key = [&alm](const VOK_ATOM_NODE* a) -> VELMO_BBIC_ALM_LOC {
    auto it = alm.find(a);
    // Atoms outside the map, such as the fixture's r, r2 and drv, report no ALM.
    if (it == alm.end()) return {false, 0u, 0u, 0u};
    return {true, it->second.first, it->second.second, 0u};
  };
  const VELMO_BBIC_ALM_MAP map = velmo_bbic_build_alm_map(net(), key);
  VELMO_BBIC_KEEP_SET k;
  k.insert(fits_seed);
  velmo_bbic_expand_logic_modules(net(), k, key, &map);
  // All 998 pairs (2 x 998 = 1996 atoms) are kept, within 999 rounds.
  EXPECT_EQ(k.size(), 2u * 998u);
  VELMO_BBIC_KEEP_SET k2;
  k2.insert(over_seed);
  // 999 pairs need 1000 rounds, so the 1000th increment makes count reach 1000, the check ++count
  // < 1000 fails, and the call ends in an internal error.
  const auto e = host::testing::expect_internal_error([&] { velmo_bbic_expand_logic_modules(net(), k2, key, &map); });
  EXPECT_EQ(e.condition, "++count < 1000");
}
