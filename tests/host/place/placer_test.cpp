#include "tibex/tibex_placer.h"

#include <map>

#include "common/host_control.h"
#include "common/host_script.h"
#include "dev/dev_grid.h"
#include "tibex/tibex_env.h"
#include "tibex/tibex_vpr_facade.h"
#include "testing/blif_design.h"
#include "testing/design_builder.h"
#include "testing/host_test.h"
#include "testing/partition_settings.h"
#include "velmo_fit_progress.h"
#include "vok/vok_atom_netlist.h"
#include "wexan/wexan_atom_mod_drc.h"
#include "wexan/wexan_device.h"
#include "wexan/wexan_env.h"
#include "wump/wump_die_info.h"

using host::testing::Family;
using host::testing::HostTest;
using host::testing::NETLIST_BUILDER;
using host::testing::SIG;

namespace {

// A generated design: three clock domains, LUT trees, registers, a carry
// chain and I/O.
void generated_design(int n) {
  NETLIST_BUILDER d = host::testing::netlist();
  SIG clk[3] = {d.io_in("clk0"), d.io_in("clk1"), d.io_in("clk2")};
  std::vector<SIG> sigs;
  for (int i = 0; i < 8; ++i) sigs.push_back(d.io_in("in" + std::to_string(i)));
  for (int i = 0; i < n; ++i) {
    const SIG a = sigs[static_cast<std::size_t>(i * 7 % sigs.size())];
    const SIG b = sigs[static_cast<std::size_t>(i * 13 % sigs.size())];
    SIG l = d.lut("l" + std::to_string(i), {a, b}, [](auto x) { return x[0] != x[1]; });
    if (i % 3 == 0) l = d.reg("r" + std::to_string(i)).clk(clk[i % 9 / 3]).d(l);
    sigs.push_back(l);
  }
  auto chain = d.carry_chain("add", 25);
  chain.cell(0).input(DB_INPUT_PORT_LUT_DATA, 0, sigs.back());
  for (int i = 0; i < 6; ++i) d.io_out("out" + std::to_string(i), sigs[sigs.size() - 1 - static_cast<std::size_t>(i)]);
  d.io_out("sum", chain.cell(24).out());
}

// `copies` copies that share nothing (each with its own clock and output
// pin), built one after the other as merged netlists list them. A copy is a
// side x side torus of cells, each a register and the LUT that feeds it from
// the registers of the cell and of its east and north neighbours; registers
// first, then LUTs, each in a scrambled order, so the atom ids follow nothing
// of the structure (a placement of it keeps most connections within a LAB).
void scrambled_tori(int copies, int side) {
  NETLIST_BUILDER d = host::testing::netlist();
  const int n = side * side;
  const auto cell = [&](int k, int step) { return k * step % n; };  // steps coprime with n
  for (int c = 0; c < copies; ++c) {
    const std::string p = "c" + std::to_string(c) + "_";
    const SIG clk = d.io_in(p + "clk");
    std::vector<host::testing::REG_BUILDER> regs(static_cast<std::size_t>(n), d.reg(p + "r0").clk(clk));
    for (int k = 1; k < n; ++k) {
      const int at = cell(k, 37);
      regs[static_cast<std::size_t>(at)] = d.reg(p + "r" + std::to_string(at)).clk(clk);
    }
    for (int k = 0; k < n; ++k) {
      const int at = cell(k, 53), x = at % side, y = at / side;
      const SIG east = regs[static_cast<std::size_t>(y * side + (x + 1) % side)];
      const SIG north = regs[static_cast<std::size_t>((y + 1) % side * side + x)];
      const SIG self = regs[static_cast<std::size_t>(at)];
      regs[static_cast<std::size_t>(at)].d(d.lut(p + "l" + std::to_string(at), {self, east, north}, 0x96));
    }
    d.io_out(p + "out", regs[0]);
  }
}

std::map<int, unsigned> locations() {
  std::map<int, unsigned> m;
  for (const VOK_ATOM_NODE* a : host::vok::top_netlist()->get_atom_list()) m[a->get_id()] = a->get_location_gid();
  return m;
}

void unplace_all() {
  for (VOK_ATOM_NODE* a : host::vok::top_netlist()->get_atom_list()) a->clear_location();
}

void load_benchmark(const std::string& rel) {
  host::testing::load_blif_file(std::string(VELMO_DESIGNS_DIR) + rel);
  host::device::configure(host::testing::size_device(host::testing::count_resources(*host::vok::top_netlist()), 46));
}

// (x, y, sub-location) of a placed atom.
std::vector<int> location_of(const VOK_ATOM_NODE* a) {
  DEV_LOCATION loc;
  host::device::die_info()->get_location(a->get_location_gid(), loc);
  return {loc[DEV_LOCATION_X], loc[DEV_LOCATION_Y], loc[DEV_LOCATION_SUB]};
}

}  // namespace

class PlacerTest : public HostTest {};

TEST_F(PlacerTest, GeneratedDesignIsLegalDeterministicAndImproved) {
  host::testing::device(Family::KY).grid(12, 10).build();
  generated_design(300);
  ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{0, 2}));
  const long long greedy = host::placement::wirelength();
  unplace_all();
  ASSERT_TRUE(host::placement::place());
  std::string why;
  EXPECT_TRUE(host::placement::check_legal(&why)) << why;
  EXPECT_TRUE(host::placement::unplaceable().empty());
  const long long improved = host::placement::wirelength();
  EXPECT_LT(improved, greedy);
  const auto first = locations();

  // The same design in a fresh world places the same way.
  ASSERT_TRUE(host_reset());
  host::testing::device(Family::KY).grid(12, 10).build();
  generated_design(300);
  ASSERT_TRUE(host::placement::place());
  EXPECT_EQ(locations(), first);

  // Locations follow the gid rule; the chain is a column.
  const WUMP_DIE_INFO* die = host::device::die_info();
  for (const VOK_ATOM_NODE* a : host::vok::top_netlist()->get_atom_list()) {
    ASSERT_TRUE(a->is_placed()) << a->get_string_hpath();
    DEV_LOCATION loc;
    ASSERT_TRUE(die->get_location(a->get_location_gid(), loc));
    EXPECT_EQ(a->get_location_element(), loc[DEV_LOCATION_ELEMENT]);
    EXPECT_EQ(a->get_analytic_x(), static_cast<float>(loc[DEV_LOCATION_X]));
    EXPECT_EQ(a->get_analytic_y(), static_cast<float>(loc[DEV_LOCATION_Y]));
  }
}

TEST_F(PlacerTest, BenchmarksPlaceLegallyAndTheSameTwice) {
  for (const char* f : {"/mcnc/tseng.blif", "/yosys/fir8.blif"}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(host_reset());
    load_benchmark(f);
    ASSERT_TRUE(host::placement::place());
    std::string why;
    EXPECT_TRUE(host::placement::check_legal(&why)) << why;
    const auto first = locations();
    unplace_all();
    ASSERT_TRUE(host::placement::place());
    EXPECT_EQ(locations(), first);
  }
}

TEST_F(PlacerTest, ConstraintsAreHonoured) {
  host::testing::device(Family::KX).grid(12, 10).build();
  NETLIST_BUILDER d = host::testing::netlist();
  const int tbr = host::testing::region("east", {{9, 1, 10, 3}});
  auto clk = d.io_in("clk");
  auto in = d.io_in("in");
  // A free register made first must not take the site locked by a later one.
  auto free_reg = d.reg("free").clk(clk).d(in);
  auto locked = d.reg("locked").clk(clk).d(free_reg).locked(1, 1, 1);
  auto boxed = d.lut("boxed", {locked}, 0x1).locked_box(5, 5, 7, 6);
  auto floating = d.lut("floating", {boxed}, 0x2).floating(tbr);
  auto out = d.io_out("out", floating).locked(0, 3, 1);
  auto chain = d.carry_chain("c", 25);
  chain.cell(3).locked(2, 2, 9);  // the head lands at z = 0, the chain crosses into y = 3

  ASSERT_TRUE(host::placement::place());
  std::string why;
  EXPECT_TRUE(host::placement::check_legal(&why)) << why;
  const auto at = location_of;
  EXPECT_EQ(at(locked), (std::vector<int>{1, 1, 1}));
  EXPECT_NE(at(free_reg), (std::vector<int>{1, 1, 1}));
  EXPECT_GE(at(boxed)[0], 5);
  EXPECT_LE(at(boxed)[0], 7);
  EXPECT_GE(at(boxed)[1], 5);
  EXPECT_LE(at(boxed)[1], 6);
  EXPECT_GE(at(floating)[0], 9);
  EXPECT_LE(at(floating)[1], 3);
  EXPECT_EQ(at(out), (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(at(chain.cell(0)), (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(at(chain.cell(20)), (std::vector<int>{2, 3, 0}));
  EXPECT_EQ(at(chain.cell(24)), (std::vector<int>{2, 3, 12}));
  // The output pad's buffer shares its pin.
  const VOK_ATOM_NODE* obuf = d.find("out~obuf");
  EXPECT_EQ(at(obuf), (std::vector<int>{0, 3, 3}));
}

TEST_F(PlacerTest, ADesignThatCannotFitReportsItsAtoms) {
  host::testing::device(Family::KY).grid(5, 4).build();  // 3 x 2 LABs hold 120 LUTs
  NETLIST_BUILDER d = host::testing::netlist();
  auto in = d.io_in("in");
  for (int i = 0; i < 125; ++i) d.lut("l" + std::to_string(i), {in}, 0x1);
  auto taken = d.reg("taken").clk(in).d(in).locked(1, 1, 2);
  auto clash = d.reg("clash").clk(in).d(in).locked(1, 1, 2);
  auto wrong = d.reg("wrong").clk(in).d(in).locked(1, 1, 3);  // a LUT site
  EXPECT_FALSE(host::placement::place());
  const auto bad = host::placement::unplaceable();
  ASSERT_EQ(bad.size(), 7u);
  EXPECT_EQ(bad[0].name, "l120");
  EXPECT_THAT(bad[0].reason, ::testing::HasSubstr("no free legal site of kind 644"));
  EXPECT_EQ(bad[5].atom_id, clash.id());
  EXPECT_THAT(bad[5].reason, ::testing::HasSubstr("exact location (1, 1, 2)"));
  EXPECT_EQ(bad[6].atom_id, wrong.id());
  EXPECT_TRUE(taken->is_placed());
  std::string why;
  EXPECT_FALSE(host::placement::check_legal(&why));
  EXPECT_THAT(why, ::testing::HasSubstr("atom 'clash' (#" + std::to_string(clash.id()) + "): not placed"));
}

TEST_F(PlacerTest, LabsKeepAtMostTwoClocks) {
  host::testing::device(Family::KX).grid(5, 4).build();
  NETLIST_BUILDER d = host::testing::netlist();
  auto in = d.io_in("in");
  SIG clk[3] = {d.io_in("c0"), d.io_in("c1"), d.io_in("c2")};
  for (int i = 0; i < 30; ++i) d.reg("r" + std::to_string(i)).clk(clk[i % 3]).d(in);
  // An inverted clock is a clock of its own.
  auto inv = d.reg("inv").clk(clk[0]).d(in);
  inv.iterm(DB_INPUT_PORT_CLK)->set_inverted(true);
  ASSERT_TRUE(host::placement::place());
  std::string why;
  EXPECT_TRUE(host::placement::check_legal(&why)) << why;

  // The check catches what the placer avoids: a third clock, a shared site,
  // a wrong kind, a broken constraint.
  auto* r0 = d.find("r0");
  auto* r1 = d.find("r1");
  auto* r2 = d.find("r2");
  const auto* place_info = host::device::die_info()->get_place_info();
  ASSERT_TRUE(host::placement::write_location(r0, place_info->get_global_id(0, 3, 2, 1)));
  ASSERT_TRUE(host::placement::write_location(r1, place_info->get_global_id(0, 3, 2, 2)));
  ASSERT_TRUE(host::placement::write_location(inv, place_info->get_global_id(0, 3, 2, 4)));
  ASSERT_TRUE(host::placement::write_location(r2, place_info->get_global_id(0, 3, 2, 4)));
  host::placement::write_location(d.find("r3"), place_info->get_global_id(0, 3, 2, 0));
  host::constraints::set(d.find("r4")->get_id(), [] {
    TIBEX_LOCATION_CONSTRAINT c;
    c.add_locked(TIBEX_LOCKED_CONSTRAINT::box(0, 0, 0, 0), host::constraints::SOURCE_USER);
    return c;
  }());
  why.clear();
  EXPECT_FALSE(host::placement::check_legal(&why));
  EXPECT_THAT(why, ::testing::HasSubstr("has more than two clocks"));
  EXPECT_THAT(why, ::testing::HasSubstr("shares its site"));
  EXPECT_THAT(why, ::testing::HasSubstr("needs 643"));
  EXPECT_THAT(why, ::testing::HasSubstr("atom 'r4' (#" + std::to_string(d.find("r4")->get_id()) +
                                            "): outside its location constraints"));
}

TEST_F(PlacerTest, PipelineRegistersPreferSlotsOnlyWhereTheFamilyHasThem) {
  for (int family : {Family::KY, Family::KX}) {
    SCOPED_TRACE(family);
    ASSERT_TRUE(host_reset());
    host::testing::device(family).grid(12, 10).build();
    NETLIST_BUILDER d = host::testing::netlist();
    auto clk = d.io_in("clk");
    auto p = d.zota_reg("p").clk(clk).d(d.io_in("in"));
    auto q = d.zota_reg("q").clk(clk).d(p).locked(4 + 1, 2, 61);  // x = 5: a LAB column
    ASSERT_EQ(host::placement::place(), family == Family::KY);
    if (family == Family::KY) {
      EXPECT_EQ(p->get_location_element(), 282);
      EXPECT_NE(p->get_location_gid() & 0x80000000u, 0u);
      EXPECT_EQ(q->get_location_gid(), host::device::die_info()->get_place_info()->get_global_id(643, 5, 2, 61));
      std::string why;
      EXPECT_TRUE(host::placement::check_legal(&why)) << why;
    } else {
      EXPECT_EQ(p->get_location_element(), 643);
      EXPECT_FALSE(q->is_placed());
    }
  }
}

TEST_F(PlacerTest, DevicePlacesAnAtomAtASubLocation) {
  host::testing::device(Family::KY).grid(12, 10).build();
  NETLIST_BUILDER d = host::testing::netlist();
  auto clk = d.io_in("clk");
  auto l = d.lut("l", {clk}, 0x1);
  auto r = d.reg("r").clk(clk).d(l);
  WEXAN_DEVICE* dev = WEXAN_DEVICE::current();
  EXPECT_TRUE(dev->place_atom_at_sub_location(2, 3, 6, l.id()));
  EXPECT_EQ(l->get_location_gid(), host::device::die_info()->get_place_info()->get_global_id(644, 2, 3, 6));
  EXPECT_EQ(l->get_location_element(), 644);
  EXPECT_EQ(l->get_analytic_x(), 2.0f);
  EXPECT_EQ(l->get_analytic_y(), 3.0f);
  EXPECT_TRUE(dev->place_atom_at_sub_location(2, 3, 70, r.id()));
  EXPECT_EQ(r->get_location_element(), 282);
  EXPECT_FALSE(dev->place_atom_at_sub_location(2, 3, 7, l.id()));  // a register site
  EXPECT_FALSE(dev->place_atom_at_sub_location(2, 3, 1, 9999));
  EXPECT_EQ(l->get_location_element(), 644);
  EXPECT_THAT(host::call_lines(),
              CallSequence(std::vector<std::string>{"WEXAN_DEVICE::place_atom_at_sub_location(2, 3, 6, " +
                                                    std::to_string(l.id()) + ")"}));
}

TEST_F(PlacerTest, TheFacadePlacesWithTheHostPlacer) {
  host::testing::device(Family::KY).grid(5, 4).build();  // 120 LUT sites
  NETLIST_BUILDER d = host::testing::netlist();
  auto in = d.io_in("in");
  for (int i = 0; i < 100; ++i) d.lut("l" + std::to_string(i), {in}, 0x1);
  TIBEX_ENV::set_vpr20k_facade();
  TIBEX_VPR_FACADE* f = TIBEX_ENV::get_vpr_facade();
  f->begin_flow(MUVO_FLOW_PLACE);
  EXPECT_TRUE(f->place());
  EXPECT_TRUE(d.find("l99")->is_placed());
  std::string why;
  EXPECT_TRUE(host::placement::check_legal(&why)) << why;
  EXPECT_THAT(host::call_lines(), CallSequence(std::vector<std::string>{"TIBEX_VPR_FACADE::place(64)"}));

  // Too much for the device: the run fails, as does place_route_finalize's.
  for (int i = 100; i < 130; ++i) d.lut("l" + std::to_string(i), {in}, 0x1);
  EXPECT_FALSE(f->place());
  EXPECT_EQ(host::placement::unplaceable().size(), 10u);
  EXPECT_FALSE(f->place_route_finalize());
  // A scripted result stands in for the placer.
  host::script::queue<bool>("TIBEX_VPR_FACADE::place").push(true);
  host::placement::place();  // refresh the list, then see that the scripted run leaves it alone
  d.lut("extra", {in}, 0x1);
  EXPECT_TRUE(f->place());
  EXPECT_FALSE(d.find("extra")->is_placed());
  delete f;
  TIBEX_ENV::clear_vpr_facade();
}

// Pins go near the logic they connect to, wherever their ids put them: the
// logic is held in the east of the device, so every pin lands on the east
// half of the ring, beside its LUT.
TEST_F(PlacerTest, PinsArePlacedNearTheirLogic) {
  host::testing::device(Family::KX).grid(24, 12).pins_per_pad_tile(8).build();
  NETLIST_BUILDER d = host::testing::netlist();
  std::vector<VOK_ATOM_NODE*> luts;
  for (int i = 0; i < 12; ++i) {
    auto in = d.io_in("in" + std::to_string(i));
    auto l = d.lut("l" + std::to_string(i), {in}, 0x1).locked_box(20, 1 + i % 10, 21, 1 + i % 10);
    d.io_out("out" + std::to_string(i), l);
    luts.push_back(l);
  }
  ASSERT_TRUE(host::placement::place());
  std::string why;
  EXPECT_TRUE(host::placement::check_legal(&why)) << why;
  auto xy = [](const VOK_ATOM_NODE* a) {
    const std::vector<int> l = location_of(a);
    return std::pair<int, int>{l[0], l[1]};
  };
  int pads = 0;
  for (const VOK_ATOM_NODE* a : host::vok::top_netlist()->get_atom_list()) {
    if (a->get_kind() != VOK_ATOM_KIND::PAD) continue;
    ++pads;
    const auto [x, y] = xy(a);
    EXPECT_GE(x, 12) << a->get_string_hpath() << " at (" << x << ", " << y << ")";
  }
  EXPECT_EQ(pads, 24);
  // Each pin at most a few tiles from its LUT.
  for (std::size_t i = 0; i < luts.size(); ++i) {
    const auto [lx, ly] = xy(luts[i]);
    for (const VOK_ATOM_NODE* a : host::vok::top_netlist()->get_atom_list()) {
      const std::string name = a->get_string_hpath();
      if (a->get_kind() != VOK_ATOM_KIND::PAD ||
          (name != "in" + std::to_string(i) && name != "out" + std::to_string(i)))
        continue;
      const auto [px, py] = xy(a);
      EXPECT_LE(std::abs(px - lx) + std::abs(py - ly), 6) << name;
    }
  }
}

TEST_F(PlacerTest, TheGreedyPassTakesTheNearestFreeTile) {
  host::testing::device(Family::KY).grid(12, 10).build();
  NETLIST_BUILDER d = host::testing::netlist();
  auto in = d.io_in("in");
  auto anchor = d.lut("anchor", {in}, 0x1).locked(2, 3, 6);
  auto load = d.lut("load", {anchor}, 0x2);
  ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{0, 2}));
  // With no improvement passes, only the greedy order puts the load next to its driver.
  EXPECT_EQ(location_of(load)[0], 2);
  EXPECT_EQ(location_of(load)[1], 3);
}

// Logic hanging off a locked atom grows from it, whatever its ids: the chain
// begins (lowest id) at its far end, yet with no improvement passes every
// link lands in the locked atom's LAB, which has room for all of them.
TEST_F(PlacerTest, LogicGrowsFromTheAtomsPlacedBeforeIt) {
  host::testing::device(Family::KY).grid(12, 10).build();
  NETLIST_BUILDER d = host::testing::netlist();
  SIG s = d.io_in("in");
  std::vector<SIG> chain;
  for (int i = 0; i < 10; ++i) chain.push_back(s = d.lut("c" + std::to_string(i), {s}, 0x1));
  d.lut("anchor", {s}, 0x2).locked(7, 5, 6);
  ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{0, 2}));
  for (const SIG& c : chain) {
    const std::vector<int> at = location_of(c.oterm->get_my_node());
    EXPECT_EQ(std::make_pair(at[0], at[1]), std::make_pair(7, 5)) << c.oterm->get_my_node()->get_string_hpath();
  }
}

// LABs at their atom limit still have free sites: the greedy pass must pass
// over them and take the nearest LAB with room, ties to the lowest (x, y),
// as the exhaustive order of every LAB would. Loads of one locked driver
// fill the rings around it (across DSP and RAM columns); loads of two
// drivers aim at their centroid, weighted by each net's fanout.
TEST_F(PlacerTest, TheGreedyPassTakesTheNearestLabWithRoom) {
  host::testing::device(Family::KY).grid(12, 10).build();
  NETLIST_BUILDER d = host::testing::netlist();
  auto in = d.io_in("in");
  auto a = d.lut("a", {in}, 0x1).locked(3, 4, 6);
  auto b = d.lut("b", {in}, 0x1).locked(7, 5, 6);
  std::vector<SIG> loads;  // their output terminals
  std::vector<bool> of_both;
  for (int i = 0; i < 40; ++i) {
    const bool both = i % 3 == 2;
    loads.push_back(both ? d.lut("l" + std::to_string(i), {a, b}, 0x6) : d.lut("l" + std::to_string(i), {a}, 0x2));
    of_both.push_back(both);
  }
  constexpr int kLimit = 3;
  const bool placed = host::placement::place(host::placement::PLACER_OPTIONS{0, 2, kLimit});
  for (const auto& u : host::placement::unplaceable()) ADD_FAILURE() << u.name << ": " << u.reason;
  ASSERT_TRUE(placed);

  const DEV_GRID& grid = host::device::die_info()->get_place_info()->get_grid();
  std::map<std::pair<int, int>, int> count{{{3, 4}, 1}, {{7, 5}, 1}};
  for (std::size_t i = 0; i < loads.size(); ++i) {
    SCOPED_TRACE(i);
    // Weighted by fanout: a's 40 loads pull 256 / 40 = 6 (of 16) each, b's 13 the full 16.
    const long long cnt = of_both[i] ? 22 : 1, sx = of_both[i] ? 6 * 3 + 16 * 7 : 3, sy = of_both[i] ? 6 * 4 + 16 * 5 : 4;
    long long best = -1;
    std::pair<int, int> want{-1, -1};
    for (int x = 0; x < grid.nx(); ++x)
      for (int y = 0; y < grid.ny(); ++y) {
        if (grid.tile_kind(x, y) != DEV_TILE_KIND::LAB || count[{x, y}] >= kLimit) continue;
        const long long dist = std::llabs(x * cnt - sx) + std::llabs(y * cnt - sy);
        if (best < 0 || dist < best) best = dist, want = {x, y};
      }
    ASSERT_GE(best, 0);
    const std::vector<int> at = location_of(loads[i].oterm->get_my_node());
    EXPECT_EQ(std::make_pair(at[0], at[1]), want);
    ++count[{at[0], at[1]}];
  }
  std::string why;
  EXPECT_TRUE(host::placement::check_legal(&why)) << why;
  // Placed again alone, a load of both pulls to each alike (16), aiming at
  // (5, 4.5), tie to the lower y: connections between atoms placed before
  // count in no net's fanout (counted, a's pull of 6 would give (5, 5)).
  VOK_ATOM_NODE* again = loads[2].oterm->get_my_node();
  again->clear_location();
  ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{0, 2}));
  const std::vector<int> at = location_of(again);
  EXPECT_EQ(std::make_pair(at[0], at[1]), std::make_pair(5, 4));
}

// The improvement passes price only the sites that can beat the best move so
// far, and the greedy pass searches open tiles column by column; neither may
// change the placement. The figures are those of the placer that priced
// every site and sorted every free tile, updated once on purpose when the
// greedy pass began to take units in the order they connect (wirelength
// 1308 -> 1008 and 16884 -> 13907) and when connections were weighted by
// their net's fanout (tseng 13907 -> 14146). A changed figure means a
// changed placement: check the change is meant before updating them.
TEST_F(PlacerTest, PlacementIsTheOneEveryCandidatePricedGives) {
  const auto checksum = [] {
    unsigned long long h = 1469598103934665603ull;
    for (const auto& [id, gid] : locations()) h = (h ^ (static_cast<unsigned long long>(id) << 32 | gid)) * 1099511628211ull;
    return h;
  };
  host::testing::device(Family::KY).grid(12, 10).build();
  generated_design(300);
  ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{10, 2, 10}));
  EXPECT_EQ(host::placement::wirelength(), 1008);
  EXPECT_EQ(checksum(), 0x3dc55cce732f806full);
  ASSERT_TRUE(host_reset());
  load_benchmark("/mcnc/tseng.blif");
  ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{10, 2, host::testing::kFitLabAtomLimit}));
  EXPECT_EQ(host::placement::wirelength(), 14146);
  EXPECT_EQ(checksum(), 0x53f0c091971ac4b1ull);
}

// A design whose atom ids follow none of its structure still places as
// one compact region; copies that share nothing place each as compactly as
// one copy alone.
TEST_F(PlacerTest, ScrambledAndCopiedDesignsPlaceCompactly) {
  // The wirelength per copy.
  const auto per_copy = [](int copies, int nx, int ny) {
    EXPECT_TRUE(host_reset());
    host::testing::device(Family::KY).grid(nx, ny).build();
    scrambled_tori(copies, 12);
    EXPECT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{10, 2, host::testing::kFitLabAtomLimit}));
    std::string why;
    EXPECT_TRUE(host::placement::check_legal(&why)) << why;
    return static_cast<double>(host::placement::wirelength()) / copies;
  };
  // Both devices about as full (29 of 30 LABs, 116 of 121 at ten atoms a LAB).
  const double one = per_copy(1, 10, 8);
  const double four = per_copy(4, 16, 13);
  EXPECT_LT(four, 1.2 * one);
}

// The placer spreads a placement whose estimated routing demand exceeds the
// tracks' supply to the spread limit, and only then: with tracks to spare
// the design stays packed. LABs then hold at most the limit the placer says
// it placed at. A device's first placement decides for later ones on it.
TEST_F(PlacerTest, APlacementIsSpreadOnlyWhereItsRoutingDemandExceedsSupply) {
  const auto fullest_lab = [] {
    std::map<std::pair<float, float>, int> atoms;
    int most = 0;
    for (const VOK_ATOM_NODE* a : host::vok::top_netlist()->get_atom_list())
      if (const int k = host::placement::site_kind(a); a->is_placed() && (k == dev_kind::LUT || k == dev_kind::FF))
        most = std::max(most, ++atoms[{a->get_analytic_x(), a->get_analytic_y()}]);
    return most;
  };
  for (const int tracks : {2, 24}) {
    SCOPED_TRACE(tracks);
    if (tracks == 24) unplace_all();  // the same world, another device
    host::testing::device(Family::KY).grid(16, 13).routing_tracks(tracks).build();
    if (tracks == 2) scrambled_tori(1, 12);
    ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{10, 2, 10, 5}));
    const host::placement::SPREAD s = host::placement::last_spread();
    EXPECT_EQ(s.limit, tracks == 2 ? 5 : 10);
    EXPECT_EQ(fullest_lab(), s.limit);
    EXPECT_EQ(s.packed_demand > 1.0, tracks == 2) << s.packed_demand;
    if (tracks == 2) { EXPECT_LT(s.spread_demand, 0.85 * s.packed_demand); }
    EXPECT_EQ(velmo_fit::placement_report().value("spread_demand", 0.0), s.spread_demand);
    unplace_all();
    ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{10, 2, 10, 6}));
    EXPECT_EQ(fullest_lab(), s.limit);
  }
  // velmo-fit tells of any limit below a LAB's size it placed at.
  unplace_all();
  host::testing::device(Family::KY).grid(17, 13).routing_tracks(24).build();
  ASSERT_TRUE(host::placement::place(host::placement::PLACER_OPTIONS{10, 2, 9, 5}));
  ::testing::internal::CaptureStdout();
  velmo_fit::print_placement_spread();
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("at most 9 LUTs and registers"));
  // On a device too full for the spread limit everywhere, the LABs under
  // the busiest demand take fewer atoms and the others the limit: fewer
  // LABs end full than packed, the estimate falls, and a later placement
  // on the device places with the same limits.
  const auto full_labs = [] {
    std::map<std::pair<float, float>, int> atoms;
    for (const VOK_ATOM_NODE* a : host::vok::top_netlist()->get_atom_list())
      if (const int k = host::placement::site_kind(a); a->is_placed() && (k == dev_kind::LUT || k == dev_kind::FF))
        ++atoms[{a->get_analytic_x(), a->get_analytic_y()}];
    int full = 0;
    for (const auto& [at, n] : atoms) full += n == 10 ? 1 : 0;
    return full;
  };
  int packed = 0;
  for (const bool local : {false, true}) {
    ASSERT_TRUE(host_reset());
    host::testing::device(Family::KY).grid(13, 10).routing_tracks(2).build();
    scrambled_tori(1, 12);
    host::placement::PLACER_OPTIONS o{10, 2, 10};
    o.spread_locally = local;
    ASSERT_TRUE(host::placement::place(o));
    std::string why;
    EXPECT_TRUE(host::placement::check_legal(&why)) << why;
    if (!local) {
      packed = full_labs();
      continue;
    }
    EXPECT_EQ(host::placement::last_spread().reason, "spread where routing demand over supply");
    EXPECT_LT(full_labs(), packed);
    EXPECT_GT(full_labs(), 0);
    const auto spread = locations();
    unplace_all();
    ASSERT_TRUE(host::placement::place(o));
    EXPECT_EQ(locations(), spread);
    // A partitioned design's earlier compile places so too (routed or not).
    unplace_all();
    host::testing::PARTITION_SETTING top;
    top.name = "|";
    host::testing::apply_partition_settings({top}, "test");
    host::testing::play_earlier_compile({top}, &why);
    EXPECT_EQ(host::placement::last_spread().reason, "spread where routing demand over supply");
  }
  // Fuller still: the LABs under the busiest demand keep half the limit at
  // least, which leaves the design the room to spread per LAB.
  ASSERT_TRUE(host_reset());
  host::testing::device(Family::KY).grid(13, 10).routing_tracks(2).build();
  scrambled_tori(1, 13);
  host::placement::PLACER_OPTIONS o{10, 2, 10};
  o.spread_locally = true;
  ASSERT_TRUE(host::placement::place(o));
  EXPECT_EQ(host::placement::last_spread().reason, "spread where routing demand over supply");
}

// After an earlier compile, a LAB a preserved partition's LUTs and registers
// fill to half the limit takes no other atom; one they fill less does. A chain
// packed ten to a LAB, its first `kept` atoms preserved, the rest placed again
// next to them. Only the recompiled register may be duplicated.
class PreservedPlacementTest : public host::testing::EnvTest {};

TEST_F(PreservedPlacementTest, ALabHalfFilledByAPreservedPartitionTakesNoOtherAtom) {
  for (const unsigned kept : {4u, 6u}) {
    if (kept > 4) TearDown(), SetUp();
    host::testing::device(Family::KY).grid(12, 10).build();
    NETLIST_BUILDER d = host::testing::netlist();
    const SIG clk = d.io_in("clk");
    std::vector<VOK_ATOM_NODE*> chain{d.reg("c0").clk(clk).d(d.io_in("in"))};
    for (int i = 1; i < 20; ++i) chain.push_back(d.lut("c" + std::to_string(i), {SIG(chain.back())}, 0x1));
    VOK_ATOM_NODE* last = d.reg("r").clk(clk).d(chain.back());
    host::testing::PARTITION_SETTING top, part;
    top.name = "|", part.name = "A", part.preserved = true;
    for (unsigned i = 0; i < kept; ++i) part.atoms.push_back("c" + std::to_string(i));
    host::testing::apply_partition_settings({top, part}, "test");
    std::string why;
    ASSERT_TRUE(host::testing::play_earlier_compile({top, part}, &why)) << why;
    const auto lab_of = [&](unsigned i) { return location_of(chain[i]).front() * 100 + location_of(chain[i])[1]; };
    for (unsigned i = 1; i < kept; ++i) ASSERT_EQ(lab_of(i), lab_of(0)) << i;
    ASSERT_TRUE(host::placement::place(host::testing::fit_placer_options()));
    int others = 0;
    for (unsigned i = kept; i < 20; ++i) others += lab_of(i) == lab_of(0) ? 1 : 0;
    EXPECT_EQ(others > 0, kept < 5) << kept;
    EXPECT_FALSE(WEXAN_ATOM_MOD_DRC::current()->atom_mod_allowed_for_operation(chain[0]->get_id(), 41));
    EXPECT_TRUE(WEXAN_ATOM_MOD_DRC::current()->atom_mod_allowed_for_operation(last->get_id(), 41));
  }
}
