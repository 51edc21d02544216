/*
 * Drives the registry store through its calls against real hive files in the fixture's folder, and
 * checks the status returned, the bytes on disk and the reports gathered in messages_. The store
 * keeps a cache, so a test that wants to see what reached the disk drops it first, which also
 * stands in for a fresh process. Damaged files are written by hand before the store loads them,
 * since it is the loading that notices, reports and repairs them. Tests about several writers or a
 * dying one fork real children, which answer through their exit status.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/kernel/tests/registry_fixture.h"

using namespace zelcam::registry;

namespace {

// A file that is missing or empty gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Five components deep, so on a new hive createKey needs its third argument true to make the
// parents as well.
constexpr const char* kSettings = "SYSTEM\\Class\\Image\\sim-22\\Settings";

} // namespace

TEST_F(RegistryFixture, LookupsIgnoreCaseAndKeepTheFirstSpelling)
{
    ASSERT_EQ(createKey(HiveId::CurrentUser, "Software\\ZelCamDrv", true), STATUS_SUCCESS);
    ASSERT_EQ(writeDword(HiveId::CurrentUser, "SOFTWARE\\zelcamdrv", "I2C Visible", 1), STATUS_SUCCESS);
    uint32_t value = 0;
    EXPECT_EQ(readDword(HiveId::CurrentUser, "software\\ZELCAMDRV", "i2c visible", value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
    // Not created by name: it came into being as the parent of ZelCamDrv, and is found under
    // another spelling.
    EXPECT_TRUE(keyExists(HiveId::CurrentUser, "SoftWare"));
    EXPECT_FALSE(keyExists(HiveId::LocalMachine, "Software\\ZelCamDrv")); // hives are apart

    std::string text = readFile(hiveFile(HiveId::CurrentUser));
    EXPECT_NE(text.find("[Software\\ZelCamDrv]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"I2C Visible\"=dword:00000001"), std::string::npos) << text;
}

TEST_F(RegistryFixture, WrongTypeOrSizeIsReportedAsSuch)
{
    ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    const char text[] = "abc";
    const uint8_t shortData[] = { 1, 2 };
    setValue(HiveId::LocalMachine, kSettings, "Text", kRegSz, text, 3);
    setValue(HiveId::LocalMachine, kSettings, "Short", kRegDword, shortData, 2);
    setValue(HiveId::LocalMachine, kSettings, "Blob", kRegBinary, "\1\0\0\0", 4);
    // A recognisable start value: the failed reads below must all leave it alone.
    uint32_t value = 77;
    // Both type and size are wrong here, and the type is what gets reported.
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Text", value), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Blob", value), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Short", value), STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Missing", value), STATUS_OBJECT_NAME_NOT_FOUND);
    // A missing key has its own status, apart from the one for a missing value in a key that
    // exists.
    EXPECT_EQ(readDword(HiveId::LocalMachine, "No\\Such\\Key", "Gain", value), STATUS_KEY_DELETED);
    EXPECT_EQ(value, 77u);
}

TEST_F(RegistryFixture, KeysAreCreatedAndDeletedLikeTheKernelDoes)
{
    // With the third argument false a missing parent is an error; with true, A and A\B are made on
    // the way to A\B\C.
    EXPECT_EQ(createKey(HiveId::LocalMachine, "A\\B", false), STATUS_OBJECT_NAME_NOT_FOUND);
    bool created = false;
    EXPECT_EQ(createKey(HiveId::LocalMachine, "A\\B\\C", true, &created), STATUS_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_TRUE(keyExists(HiveId::LocalMachine, "a\\b"));
    // Creating a key that exists succeeds too, and created tells the cases apart; the call has to
    // set it to false, since it still holds true from before.
    EXPECT_EQ(createKey(HiveId::LocalMachine, "a\\B\\c", false, &created), STATUS_SUCCESS);
    EXPECT_FALSE(created);
    EXPECT_EQ(createKey(HiveId::LocalMachine, "A\\\\B", true), STATUS_OBJECT_NAME_INVALID);
    // Refused while A\B\C exists, so keys go from the leaf upwards. Deleting one does not take its
    // parent along: A is still there at the end.
    EXPECT_EQ(deleteKey(HiveId::LocalMachine, "A\\B"), STATUS_CANNOT_DELETE);
    EXPECT_EQ(deleteKey(HiveId::LocalMachine, "A\\B\\C"), STATUS_SUCCESS);
    EXPECT_EQ(deleteKey(HiveId::LocalMachine, "A\\B"), STATUS_SUCCESS);
    EXPECT_EQ(deleteKey(HiveId::LocalMachine, "A\\B"), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_TRUE(keyExists(HiveId::LocalMachine, "A"));
}

TEST_F(RegistryFixture, ConcurrentProcessesLoseNoWrite)
{
    ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    constexpr int kProcesses = 4;
    constexpr int kWrites = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child inherits the parent's cache as it stood at the fork; dropping it makes the
            // child start from the file.
            zelcam::registry::testing::dropCache();
            // Counted and not asserted: a test failure noted in the child would stay in its own
            // memory, so the exit status has to carry it. Leaving through _exit keeps the child
            // from running on into the remaining tests and TearDown, which removes the shared
            // folder.
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                std::string name = "P" + std::to_string(p) + "V" + std::to_string(i);
                // A value tells its writer and its turn: P3V39 holds 3 * 1000 + 39 = 3039, so a
                // lost or swapped write shows.
                failures += writeDword(HiveId::LocalMachine, kSettings, name, p * 1000 + i) != STATUS_SUCCESS;
                // Rewriting a shared value as well makes the writers collide.
                failures += writeDword(HiveId::LocalMachine, kSettings, "Shared", p) != STATUS_SUCCESS;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The parent wrote nothing after the forks; its cache has to go so that the 4 * 40 = 160
    // values are read from the file the children left.
    zelcam::registry::testing::dropCache();
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kWrites; ++i) {
            uint32_t value = 0;
            std::string name = "P" + std::to_string(p) + "V" + std::to_string(i);
            ASSERT_EQ(readDword(HiveId::LocalMachine, kSettings, name, value), STATUS_SUCCESS) << name;
            EXPECT_EQ(value, static_cast<uint32_t>(p * 1000 + i));
        }
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(RegistryFixture, AWriterDyingBeforeTheRenameLeavesTheOldFileWhole)
{
    ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    ASSERT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Gain", 117), STATUS_SUCCESS);
    const std::string before = readFile(hiveFile(HiveId::LocalMachine));

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child only, so the parent's later writes go through. The status 42 can come
        // only from the hook: had it not run, the child would exit with 0.
        zelcam::registry::testing::setBeforeReplaceHook([] { ::_exit(42); });
        writeDword(HiveId::LocalMachine, kSettings, "Gain", 999);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 42); // it died between write and rename

    EXPECT_EQ(readFile(hiveFile(HiveId::LocalMachine)), before);
    uint32_t gain = 0;
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Gain", gain), STATUS_SUCCESS);
    EXPECT_EQ(gain, 117u);

    // The next writer takes the lock the dead one released, and clears the
    // half-written file it left behind.
    EXPECT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Gain", 440), STATUS_SUCCESS);
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Gain", gain), STATUS_SUCCESS);
    EXPECT_EQ(gain, 440u);
    // The dead writer's temporary would show here by the .tmp. in its name.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(RegistryFixture, ADamagedFileIsKeptAsideAndReported)
{
    std::filesystem::create_directories(dir_);
    // Broken inside the DWORD's digits on the second line, and without an end mark, so nothing is
    // salvaged and the whole hive counts as lost.
    const std::string damaged = "[Software\\ZelCamDrv]\n\"I2C Visible\"=dword:0000\x01\x02";
    {
        // Scoped so that the stream is flushed and closed before the store reads the file.
        std::ofstream out(hiveFile(HiveId::CurrentUser), std::ios::binary);
        out << damaged;
    }
    uint32_t value = 0;
    // The hive starts empty, so it is the key that is missing, not just the value.
    EXPECT_EQ(readDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "I2C Visible", value), STATUS_KEY_DELETED);

    ASSERT_EQ(messages_.size(), 1u);
    const std::string& message = messages_[0];
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_NE(message.find("line 2"), std::string::npos) << message;
    std::filesystem::path aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        if (entry.path().filename().string().starts_with("HKEY_CURRENT_USER.reg.damaged-"))
            aside = entry.path();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(message.find(aside.string()), std::string::npos) << message;
    EXPECT_EQ(readFile(aside), damaged); // kept byte for byte

    // The hive starts anew; the kept file is not touched by later writes.
    ASSERT_EQ(createKey(HiveId::CurrentUser, "Software\\ZelCamDrv", true), STATUS_SUCCESS);
    EXPECT_EQ(writeDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "Log Visible", 2), STATUS_SUCCESS);
    EXPECT_EQ(readFile(aside), damaged);
    EXPECT_EQ(messages_.size(), 1u);
}

// One line that does not read costs that line only: every other value of
// every camera is kept, the bad lines are reported by number, the file as
// it was is kept aside, and the hive file is mended.
TEST_F(RegistryFixture, ABadLineCostsOnlyItself)
{
    std::filesystem::create_directories(dir_);
    const std::string damaged = "; zelcam registry hive, format 2\n"
                                "[SYSTEM\\Class\\Image\\sim-22\\Settings]\n"
                                "\"Brightness\"=dword:00000005\n"
                                "\"Contrast\"=dword:0000000x\n"
                                "\"Gain\"=dword:00000007\n"
                                "[SYSTEM\\Class\\Image\\sim-14\\Settings]\n"
                                "\"Brightness\"=dword:00000003\n"
                                "; end of hive\n";
    {
        std::ofstream out(hiveFile(HiveId::LocalMachine), std::ios::binary);
        out << damaged;
    }
    uint32_t value = 0;
    // This first read loads the file and sets off the mending; the ones after it see the hive as
    // salvaged.
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Brightness", value), STATUS_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Gain", value), STATUS_SUCCESS);
    EXPECT_EQ(value, 7u);
    // The key survived, hence the status for a missing value and not the one for a missing key.
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Contrast", value), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(readDword(HiveId::LocalMachine, "SYSTEM\\Class\\Image\\sim-14\\Settings", "Brightness", value),
        STATUS_SUCCESS);
    EXPECT_EQ(value, 3u);

    // Four reads, one report: it comes from loading the file, not from the single reads.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("line 4"), std::string::npos) << messages_[0];
    std::filesystem::path aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        if (entry.path().filename().string().starts_with("HKEY_LOCAL_MACHINE.reg.damaged-"))
            aside = entry.path();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(messages_[0].find(aside.string()), std::string::npos) << messages_[0];
    EXPECT_EQ(readFile(aside), damaged);

    // Mended: read again without a word, in a fresh process too.
    zelcam::registry::testing::dropCache();
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "Gain", value), STATUS_SUCCESS);
    EXPECT_EQ(readFile(hiveFile(HiveId::LocalMachine)).find("0000000x"), std::string::npos);
    EXPECT_EQ(messages_.size(), 1u);
}

// A settings file made read-only is left as it is, and a store that cannot
// be written says so once, not at every save; a write that works again
// clears it.
TEST_F(RegistryFixture, AnUnwritableStoreIsLeftAsItIsAndSaidOnce)
{
    ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    ASSERT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Brightness", 5), STATUS_SUCCESS);
    const std::filesystem::path file = hiveFile(HiveId::LocalMachine);
    const std::string before = readFile(file);
    // Renaming over a file needs write permission on its folder, not on the file, so a rename
    // alone would go through here; the store has to honour the file's own mode.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    EXPECT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Brightness", 6), STATUS_REGISTRY_IO_FAILED);
    EXPECT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Brightness", 7), STATUS_REGISTRY_IO_FAILED);
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read);
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_NE(messages_[0].find("the settings were not saved"), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("read-only"), std::string::npos) << messages_[0];
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // This success is what allows the next failure to be reported again further down.
    EXPECT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Brightness", 8), STATUS_SUCCESS);

    // A folder that cannot be made (a file stands in its way): said once.
    messages_.clear();
    { std::ofstream(dir_ / "in-the-way") << "x"; }
    ::setenv("ZELCAM_REGISTRY", (dir_ / "in-the-way" / "registry").c_str(), 1);
    // The variable now names a folder below a plain file, which cannot be made; two attempts must
    // again give a single report.
    EXPECT_NE(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    EXPECT_NE(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_NE(messages_[0].find("the settings were not saved"), std::string::npos) << messages_[0];
}

// Writers leave nothing beside the hives: no lock files, no temporaries.
TEST_F(RegistryFixture, NothingIsLeftBesideTheHives)
{
    ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    ASSERT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Brightness", 5), STATUS_SUCCESS);
    ASSERT_EQ(createKey(HiveId::CurrentUser, "Software\\ZelCamDrv", true), STATUS_SUCCESS);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before the exact comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg" }));
}

// A hive file cut short, at a line end or to nothing, lacks the end mark:
// it is reported and kept aside like any damaged file, never read as if the
// lost values had never been there.
TEST_F(RegistryFixture, AHiveCutShortIsKeptAsideAndReported)
{
    ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    ASSERT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Brightness", 5), STATUS_SUCCESS);
    ASSERT_EQ(writeDword(HiveId::LocalMachine, kSettings, "Contrast", 6), STATUS_SUCCESS);
    const std::string whole = readFile(hiveFile(HiveId::LocalMachine));
    // Contrast is written after Brightness, so cutting here leaves the Brightness line whole and
    // the file ending at a line end; only the missing mark gives the loss away.
    const size_t lastValue = whole.find("\"Contrast\"");
    ASSERT_NE(lastValue, std::string::npos);
    for (const std::string& cut : { whole.substr(0, lastValue), std::string() }) {
        SCOPED_TRACE(::testing::Message() << cut.size() << " bytes left");
        messages_.clear();
        {
            std::ofstream out(hiveFile(HiveId::LocalMachine), std::ios::binary | std::ios::trunc);
            out << cut;
        }
        // Without this the store could answer from its cache and not look at the cut file.
        zelcam::registry::testing::dropCache();
        uint32_t value = 0;
        // Fails even when the Brightness line is still there: a cut file is not salvaged line by
        // line.
        EXPECT_NE(readDword(HiveId::LocalMachine, kSettings, "Brightness", value), STATUS_SUCCESS);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find("damaged"), std::string::npos) << messages_[0];
        EXPECT_NE(messages_[0].find("no end mark"), std::string::npos) << messages_[0];
        int kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            if (entry.path().filename().string().starts_with("HKEY_LOCAL_MACHINE.reg.damaged-")) {
                ++kept;
                // Removed so that the next round counts only its own copy.
                std::filesystem::remove(entry.path());
            }
        }
        EXPECT_EQ(kept, 1);
        ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    }
}

// Users' settings written by the first format's writer, which set no end
// mark, are kept: read as they are and rewritten at once with the mark.
TEST_F(RegistryFixture, AHiveOfTheFirstFormatIsReadAndRewrittenWithTheEndMark)
{
    std::filesystem::create_directories(dir_);
    const std::string unmarked = "; zelcam registry hive\n"
                                 "; Rewritten whole on every change; edit only while no zelcam program runs.\n"
                                 "\n[Software\\ZelCamDrv]\n\"I2C Visible\"=dword:00000001\n"
                                 "\"Log Visible\"=dword:00000002\n";
    {
        std::ofstream out(hiveFile(HiveId::CurrentUser), std::ios::binary);
        out << unmarked;
    }
    uint32_t value = 0;
    // Only a read, yet the file on disk has the new form by the time its text is checked below:
    // loading it does the rewrite.
    EXPECT_EQ(readDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "Log Visible", value), STATUS_SUCCESS);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("without an end mark"), std::string::npos) << messages_[0];
    const std::string rewritten = readFile(hiveFile(HiveId::CurrentUser));
    EXPECT_TRUE(rewritten.ends_with("; end of hive\n")) << rewritten;

    // From now on it is an ordinary file: read without a word, and a cut of
    // it is noticed.
    zelcam::registry::testing::dropCache();
    EXPECT_EQ(readDword(HiveId::CurrentUser, "Software\\ZelCamDrv", "I2C Visible", value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(messages_.size(), 1u);
    // A file of the first format is reported but does not count as damaged, so no copy is set
    // aside.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
}

// Several values as one change: one replacement of the file for all of
// them, none when they all hold their bytes already.
TEST_F(RegistryFixture, SeveralValuesAreWrittenAsOneChange)
{
    ASSERT_EQ(createKey(HiveId::LocalMachine, kSettings, true), STATUS_SUCCESS);
    int replacements = 0;
    // Counts file replacements, as the hook runs ahead of each one. It refers to a local of this
    // test, and TearDown takes it away before another test can write.
    zelcam::registry::testing::setBeforeReplaceHook([&] { ++replacements; });
    std::vector<Value> values;
    // V0 to V27 each hold their own index, low byte first.
    for (uint8_t i = 0; i < 28; ++i)
        values.push_back(Value { "V" + std::to_string(i), kRegDword, { i, 0, 0, 0 } });
    EXPECT_EQ(setValues(HiveId::LocalMachine, kSettings, values), STATUS_SUCCESS);
    EXPECT_EQ(replacements, 1);
    EXPECT_EQ(setValues(HiveId::LocalMachine, kSettings, values), STATUS_SUCCESS);
    EXPECT_EQ(replacements, 1);
    // One value really changes and one only its spelling, so a single further replacement covers
    // the batch, and V3 must still read 3 afterwards.
    values[27].data[0] = 99;
    values[3].name = "v3"; // the same value, spelt anew
    EXPECT_EQ(setValues(HiveId::LocalMachine, kSettings, values), STATUS_SUCCESS);
    EXPECT_EQ(replacements, 2);
    zelcam::registry::testing::dropCache();
    uint32_t value = 0;
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "V27", value), STATUS_SUCCESS);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(readDword(HiveId::LocalMachine, kSettings, "V3", value), STATUS_SUCCESS);
    EXPECT_EQ(value, 3u);
    // A missing key fails the call without a replacement: setValues does not create keys.
    EXPECT_EQ(setValues(HiveId::LocalMachine, "No\\Such\\Key", values), STATUS_KEY_DELETED);
    EXPECT_EQ(replacements, 2);
}
