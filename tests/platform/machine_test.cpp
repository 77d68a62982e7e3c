/*
 * Checks the parsers that read the CPU model from cpuinfo text and the OS name from os-release
 * text, then checks that query_system reports real details for this Linux machine.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>

namespace vardis {
namespace {

TEST(Machine, CpuModelFromCpuinfo) {
  const struct {
    const char* cpuinfo;
    const char* model;
  } cases[] = {
      {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\nmodel name\t: Intel(R) Xeon(R) Gold 6148\n"
       "processor\t: 1\nmodel name\t: second\n",
       "Intel(R) Xeon(R) Gold 6148"},
      {"processor\t: 0\nBogoMIPS\t: 50.00\n\nHardware\t: BCM2835\n", "BCM2835"},  // arm
      {"processor\t: 0\ncpu\t\t: POWER9 (raw), altivec supported\n", "POWER9 (raw), altivec supported"},
      {"", ""},
  };
  // Only the first processor's entry counts. On arm the Hardware line names the model, and on
  // POWER the cpu line does. Empty input gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(cpu_model_from_cpuinfo(c.cpuinfo), c.model) << c.cpuinfo;
}

TEST(Machine, OsFromOsRelease) {
  const struct {
    const char* os_release;
    const char* os;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
      {"NAME=Fedora\nVERSION=\"39 (Workstation)\"\n", "Fedora 39 (Workstation)"},
      {"", ""},
  };
  // PRETTY_NAME wins, with either kind of quote stripped; without it, NAME and VERSION are joined
  // by a space.
  for (const auto& c : cases) EXPECT_EQ(os_from_os_release(c.os_release), c.os) << c.os_release;
}

TEST(Machine, ThisMachineHasItsDetails) {
  const SystemInfo system = query_system();
  EXPECT_GT(system.cores, 0u);
  EXPECT_GT(system.memory_bytes, 0u);
  EXPECT_TRUE(system.kernel.starts_with("Linux ")) << system.kernel;
  EXPECT_FALSE(system.version.empty());
  EXPECT_NE(system.build.find("-O"), std::string::npos) << system.build;
}

}  // namespace
}  // namespace vardis
