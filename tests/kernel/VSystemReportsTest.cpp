// Machine reports: the readers of the kernel's counter files, and the load, throughput, adapters and volumes.
#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/text/VString.h"

#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv {
namespace {

using test::UTF8;

// ---- The readers of the counter files ---------------------------------------------------------------------------

/// Each text fails the read, and what the vector held stays as it was.
template <class Entry, size_t N>
void ExpectEachRefused(const char* const (&texts)[N], bool (*parse)(const std::string&, std::vector<Entry>&)) {
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::vector<Entry> entries(1);
        EXPECT_FALSE(parse(text, entries));
        EXPECT_EQ(entries.size(), 1u); // nothing appended
    }
}

TEST(XMacSystemReportsTest, ProcessorLinesFoldTheKernelsCountersIntoFour) {
    const std::string stat = "cpu  100 1 50 1000 5 0 2 0 0 0\n"
                             "cpu0 10 1 20 300 4 3 2 1 7 0\n"
                             "cpu1 5 0 6 700\n"
                             "intr 12345 0 0\n"
                             "cpufreq 1 2\n"
                             "ctxt 999\n";
    std::vector<XMacSystem::ProcessorTicks> ticks;
    ASSERT_TRUE(XMacSystem::ParseProcessorTicks(stat, ticks));
    ASSERT_EQ(ticks.size(), 2u); // the machine's total line and the other lines are not processors
    EXPECT_EQ(ticks[0].fUser, 10u);
    EXPECT_EQ(ticks[0].fNice, 1u);
    EXPECT_EQ(ticks[0].fSystem, 20u + 3 + 2 + 1); // interrupts and stolen time count as system time
    EXPECT_EQ(ticks[0].fIdle, 300u + 4);          // so does waiting for input and output as idle time
    EXPECT_EQ(ticks[1].fSystem, 6u);
    EXPECT_EQ(ticks[1].fIdle, 700u);
}

TEST(XMacSystemReportsTest, AMalformedProcessorLineFailsTheRead) {
    const char* const kTexts[] = {
        "cpu0 1 2 3\n",                         // too few counters
        "cpu0 1 2 3 4 5 6 7 8 9 10 11\n",       // too many
        "cpu0 1 2 x 4\n",                       // not a number
        "cpu0 1 2 3 99999999999999999999999\n", // beyond 64 bits
        "cpu0 1 2 3 4-5\n",                     // glued
        "cpu01 2 3 4\n",                        // one counter short once the number is read
        "intr 1 2\n",                           // no processor at all
        "",
    };
    ExpectEachRefused(kTexts, &XMacSystem::ParseProcessorTicks);
}

TEST(XMacSystemReportsTest, InterfaceCountersTakeTheReceivedAndSentBytes) {
    const std::string dev =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n"
        "    lo: 4052081026  106349    0    0    0     0          0         0 4052081026  106349    0    0    0     0 "
        "      0          0\n"
        "  eth0: 13692758     499    0    0    0     0          0         0    34430     433    0    0    0     0    "
        "   0          0\n"
        "enp0s31f6long:18446744073709551615 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n";
    std::vector<XMacSystem::InterfaceCounters> counters;
    ASSERT_TRUE(XMacSystem::ParseInterfaceCounters(dev, counters));
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters[0].fName, "lo");
    EXPECT_EQ(counters[0].fReceived, 4052081026u);
    EXPECT_EQ(counters[1].fName, "eth0");
    EXPECT_EQ(counters[1].fReceived, 13692758u);
    EXPECT_EQ(counters[1].fSent, 34430u);
    EXPECT_EQ(counters[2].fName, "enp0s31f6long");
    EXPECT_EQ(counters[2].fReceived, UINT64_MAX);
    EXPECT_EQ(counters[2].fSent, 8u);

    const char* const kBad[] = {
        "eth0 1 2 3 4 5 6 7 8 9\n",                          // no colon
        "eth0: 1 2 3 4 5 6 7 8\n",                           // too few counters
        "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n", // too many
        "averyveryverylongname0: 1 2 3 4 5 6 7 8 9\n",       // longer than an interface name
        ": 1 2 3 4 5 6 7 8 9\n",                             // no name
        "eth0: 1 2 3 4 5 6 7 8 18446744073709551616\n",      // beyond 64 bits
    };
    ExpectEachRefused(kBad, &XMacSystem::ParseInterfaceCounters);
}

TEST(XMacSystemReportsTest, IPv6LinesGiveTheAddressTheFlagsAndTheInterface) {
    const std::string inet6 = "00000000000000000000000000000001 01 80 10 80       lo\n"
                              "fd000000000000000000000000000002 04 40 00 82     eth0\n"
                              "fe8000000000000000fc00fffe000001 04 40 20 c0     eth0\n";
    std::vector<XMacSystem::IPv6AddressFlags> addresses;
    ASSERT_TRUE(XMacSystem::ParseIPv6AddressFlags(inet6, addresses));
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[0].fAddress[15], 1);
    EXPECT_EQ(addresses[0].fInterface, "lo");
    EXPECT_EQ(addresses[1].fAddress[0], 0xFD);
    EXPECT_EQ(addresses[1].fFlags, 0x82u);
    EXPECT_EQ(addresses[2].fAddress[0], 0xFE);
    EXPECT_EQ(addresses[2].fAddress[1], 0x80);
    EXPECT_EQ(addresses[2].fFlags, 0xC0u);
    EXPECT_EQ(addresses[2].fInterface, "eth0");

    const char* const kBad[] = {
        "0000000000000000000000000000001 01 80 10 80 lo\n",         // 31 digits
        "0000000000000000000000000000000g 01 80 10 80 lo\n",        // not a digit
        "00000000000000000000000000000001 01 80 10 lo\n",           // a field short
        "00000000000000000000000000000001 01 80 10 80\n",           // no name
        "00000000000000000000000000000001 01 80 10 123456789 lo\n", // a field too wide
        "00000000000000000000000000000001 01 80 10 80 lo extra\n",
        "00000000000000000000000000000001 01 80 10 80 averyveryverylongname0\n",
    };
    ExpectEachRefused(kBad, &XMacSystem::ParseIPv6AddressFlags);
}

// ---- The reports on this machine -------------------------------------------------------------------------------

TEST(VSystemReportsTest, TheLoadIsAShareOfTheWholeMachineSinceThePreviousCall) {
    double load = -1;
    VSystem::GetProcessorsPercentageUse(load); // the first call of the process only records
    for (volatile int spin = 0; spin < 1000000; spin = spin + 1) {
    }
    load = -1;
    ASSERT_TRUE(VSystem::GetProcessorsPercentageUse(load));
    EXPECT_GE(load, 0.0);
    EXPECT_LE(load, 1.0); // not divided by the number of processors a second time, nor above it
}

TEST(VSystemReportsTest, TheThroughputIsTwoRatesPerSecondFromTheSecondCallOn) {
    std::vector<double> rates{7, 7, 7};
    if (!VSystem::GetInOutNetworkStats(rates)) {
        EXPECT_TRUE(rates.empty()); // the first call of the process only records
    }
    ASSERT_TRUE(VSystem::GetInOutNetworkStats(rates));
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_GE(rates[0], 0.0);
    EXPECT_GE(rates[1], 0.0);
}

/// The property of a JSON object as text; "<absent>" for another kind.
std::string TextProperty(const VJSONValue& object, const char* name) {
    const VJSONValue value = object.GetProperty(VString(name));
    if (!value.IsString())
        return "<absent>";
    VString text;
    EXPECT_EQ(value.GetString(text), VE_OK);
    return UTF8(text);
}

/// The JSON text of the array reads back as an array of as many elements.
void ExpectWellFormed(VJSONArray& array) {
    VJSONValue value(&array);
    VString text;
    ASSERT_EQ(value.Stringify(text, VJSONWriter::kQuoted), VE_OK);
    VJSONValue again;
    ASSERT_EQ(again.ParseFromString(text), VE_OK) << UTF8(text);
    ASSERT_TRUE(again.IsArray());
    EXPECT_EQ(again.GetArray()->GetCount(), array.GetCount());
}

/// JSON texts need the memory manager: the library is entered for each test.
class VSystemJSONReportsTest : public test::StartedLibraryTest {
protected:
    VSystemJSONReportsTest() : StartedLibraryTest(true) {}
};

TEST_F(VSystemJSONReportsTest, AdaptersAreObjectsWithATypeANameAndTheirAddresses) {
    VRefPtr<VJSONArray> adapters;
    adapters.Adopt(new VJSONArray);
    VSystem::GetNetworkAdaptersInformations(*adapters);
    ExpectWellFormed(*adapters);
    for (uint32_t i = 0; i < adapters->GetCount(); ++i) {
        const VJSONValue adapter = adapters->GetAt(i);
        ASSERT_TRUE(adapter.IsObject());
        const std::string name = TextProperty(adapter, "name");
        SCOPED_TRACE(name);
        EXPECT_NE(name, "<absent>");
        EXPECT_NE(name, "lo"); // loopbacks are left out
        EXPECT_NE(TextProperty(adapter, "type"), "<absent>");
        const VJSONValue addresses = adapter.GetProperty(VString("ipAddresses"));
        ASSERT_TRUE(addresses.IsArray());
        ASSERT_GT(addresses.GetArray()->GetCount(), 0u);
        for (uint32_t k = 0; k < addresses.GetArray()->GetCount(); ++k) {
            const VJSONValue address = addresses.GetArray()->GetAt(k);
            const std::string type = TextProperty(address, "type");
            const std::string ip = TextProperty(address, "ip");
            EXPECT_TRUE(type == "ipv4" || type == "ipv6") << type;
            EXPECT_NE(ip.find(type == "ipv4" ? '.' : ':'), std::string::npos) << ip;
        }
    }
}

TEST_F(VSystemJSONReportsTest, VolumesAreObjectsWithTheirSizesAndDisks) {
    VRefPtr<VJSONArray> volumes;
    volumes.Adopt(new VJSONArray);
    VSystem::GetDiskPartitionsInfos(*volumes);
    ExpectWellFormed(*volumes);
    auto expectDisk = [](const VJSONValue& disk) {
        ASSERT_TRUE(disk.IsObject());
        for (const char* key : {"interface", "description", "identifier"})
            EXPECT_NE(TextProperty(disk, key), "<absent>") << key;
        EXPECT_TRUE(disk.GetProperty(VString("size")).IsNumber());
    };
    for (uint32_t i = 0; i < volumes->GetCount(); ++i) {
        const VJSONValue volume = volumes->GetAt(i);
        ASSERT_TRUE(volume.IsObject());
        const std::string mountPoint = TextProperty(volume, "mountPoint");
        SCOPED_TRACE(mountPoint);
        EXPECT_EQ(mountPoint.front(), '/');
        const std::string fileSystem = TextProperty(volume, "filesystem");
        for (const char* pseudo : {"proc", "sysfs", "tmpfs", "devtmpfs", "cgroup", "cgroup2", "devpts"})
            EXPECT_NE(fileSystem, pseudo);
        EXPECT_NE(TextProperty(volume, "name"), "<absent>");
        const VJSONValue capacity = volume.GetProperty(VString("capacity"));
        const VJSONValue available = volume.GetProperty(VString("available"));
        ASSERT_TRUE(capacity.IsNumber());
        ASSERT_TRUE(available.IsNumber());
        EXPECT_GT(capacity.GetNumber(), 0.0);
        EXPECT_LE(available.GetNumber(), capacity.GetNumber());
        const VJSONValue disk = volume.GetProperty(VString("disk"));
        if (disk.IsArray()) {
            for (uint32_t k = 0; k < disk.GetArray()->GetCount(); ++k)
                expectDisk(disk.GetArray()->GetAt(k));
        } else if (!disk.IsUndefined()) {
            expectDisk(disk);
        }
    }
}

} // namespace
} // namespace corv
