#pragma once
// The scene helpers of the dedicated-register depopulation tests: a ZOTA
// device with the fitter environment, per-atom assignments, the metadata
// an atom carries, the posted message ids and placed periphery-side cells.
#include <string>
#include <vector>

#include "cmp/cmp_facade.h"
#include "msg/msg_base.h"
#include "omz/omz_option.h"
#include "pelk/pelk_symbol.h"
#include "r5t/r5t_interface.h"
#include "testing/design_builder.h"
#include "testing/host_test.h"
#include "testing/netlist_builder.h"
#include "testing/route_helpers.h"
#include "velmo_dedicated_repopulation_manager.h"
#include "vok/vok_atom_netlist.h"
#include "wexan/wexan_env.h"

class DedicatedRepopulationTest : public host::testing::HostTest {
protected:
  void start(int family = host::testing::Family::KY) {
    host::testing::device(family).build();
    m_env = new WEXAN_ENV(CMP_FACADE::current(), 0, nolt_device_factory_fn);
  }
  void TearDown() override {
    delete m_env;
    HostTest::TearDown();
  }
  static void assign(const VOK_ATOM_NODE* atom, int id, int value) {
    host::options::set(id, 4, std::to_string(value), atom->get_string_hpath());
  }
  static std::string metadata(const VOK_ATOM_NODE* atom, const char* key) {
    PELK v = R5T_INTERFACE::get_or_create_instance()->get_atom_metadata(atom->get_id(), PELK::intern(4, key));
    return v.is_null() ? "" : v.cname();
  }
  static std::vector<unsigned> error_ids() {
    std::vector<unsigned> out;
    for (const auto& m : host::messages::posted()) out.push_back(m.id);
    return out;
  }
  // `count` registers, each assigned both forcings (options 833 and 835),
  // an error each, scanned by a new manager: whether the scan passed.
  bool scan_conflicting_registers(int count) {
    auto n = host::testing::netlist();
    for (int i = 0; i < count; ++i) {
      auto r = n.reg("r" + std::to_string(i)).d(n.input_port("in" + std::to_string(i))).atom();
      assign(r, 833, 2);
      assign(r, 835, 2);
    }
    return VELMO_DEDICATED_REPOPULATION_MGR(m_env).depopulation();
  }
  // A placed periphery-side cell (any placed non-register).
  static VOK_ATOM_NODE* periphery(host::testing::NETLIST_BUILDER& n, const std::string& name, host::testing::SIG in,
                                  int x, int y = 3) {
    VOK_ATOM_NODE* p = n.lut(name, {in}, 0x2).atom();
    host::testing::place_at(p, x, y, 0);
    return p;
  }

  WEXAN_ENV* m_env = nullptr;
};
