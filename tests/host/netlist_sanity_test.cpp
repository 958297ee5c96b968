// The post-fit checks' findings.
#include <algorithm>
#include <string>
#include <vector>

#include "cmp/cmp_facade.h"
#include "msg/msg_base.h"
#include "nolt/nolt_prefit_ops.h"
#include "testing/design_builder.h"
#include "testing/host_test.h"
#include "testing/netlist_builder.h"
#include "vok/vok_atom_netlist.h"
#include "wexan/wexan_env.h"
#include "zel/zel_subgraph_export.h"

using host::testing::HostTest;
using host::testing::NETLIST_BUILDER;

namespace {

class NetlistSanityTest : public HostTest {};

// Each name met twice or more is one line, in name order (e hashes below a
// and b), the first name sorted among them; a register without a clock is
// one line of the netlist check.
TEST_F(NetlistSanityTest, PostFitChecksGiveOneLinePerDuplicateNameAndPerClocklessRegister) {
  host::testing::device(host::testing::Family::KY).build();
  host::debug::set_level("HOST", 1);
  host::debug::set_level("NOLT", 2);
  NETLIST_BUILDER n = host::testing::netlist();
  auto d = n.io_in("d");
  int k = 0;
  for (const char* name : {"b", "a", "e", "b", "c", "a", "b", "e"})
    n.lut("l" + std::to_string(k++), {d}, 0x2).atom()->set_name(name);
  n.reg("r").d(d);
  EXPECT_FALSE(ZEL_UTIL::check_duplicate_atom_names(n.get_netlist()));
  EXPECT_EQ(host::debug::texts(), (std::vector<std::string>{"Duplicate atom name a", "Duplicate atom name b",
                                                         "Duplicate atom name e"}));
  WEXAN_ENV env(CMP_FACADE::current(), 0, nolt_device_factory_fn);
  EXPECT_EQ(NOLT_NETLIST_CHECK_OP(&env).netlist_is_ok(), 0);
  EXPECT_EQ(host::debug::texts().back(), "Netlist check: register r has no clock");
  // An atom of a box's netlist given the lowest id of the top netlist: one
  // line, naming the atom met later.
  int lowest = n.find("d")->get_id();
  for (const VOK_ATOM_NODE* a : n.get_netlist()->get_atom_list()) lowest = std::min(lowest, a->get_id());
  n.blackbox("A", [&](NETLIST_BUILDER& c) {
    VOK_ATOM_NODE::reset_next_id(lowest);
    c.lut("x", {c.input("i")}, 0x2);
  });
  EXPECT_EQ(NOLT_NETLIST_CHECK_OP(&env).netlist_is_ok(), 0);
  EXPECT_THAT(host::debug::texts(),
              ::testing::Contains("Netlist check: duplicate atom id " + std::to_string(lowest) + " (A|i)"));
}

}  // namespace
