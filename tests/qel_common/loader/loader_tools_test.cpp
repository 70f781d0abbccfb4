/*
 * Runs the loader helpers against real shared libraries and temporary folders, since their results
 * depend on what dlopen and the file system answer. Loading is checked through a library handle
 * and a loader object that the caller owns. The remaining tests cover the values worked out for a
 * start: the trace folder, the tracer settings, the run options and the crash dump settings.
 * Expectations that depend on the account are picked from the effective user, so the tests hold
 * for root and for others.
 */
#include "qel_common/loader/loader_tools.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ozu/text/convert.h"

namespace {

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// Owns what LoadApplicationLoader hands out, also when it fails after opening the library.
struct LoadedLibrary {
    ~LoadedLibrary() {
        // The loader's code may lie in the library, so its reference must go before dlclose unmaps
        // that code. Members are destroyed after this body has run, which would be too late.
        loader.reset();
        if (handle != nullptr) {
            ::dlclose(handle);
        }
    }
    void* handle = nullptr;
    ozu::objptr_t<app_core::loader::IApplicationLoader> loader;
};

TEST(LoadApplicationLoader, GivesThePlatformsLoader) {
    LoadedLibrary library;
    EXPECT_EQ(
        qel::loader::LoadApplicationLoader(library.handle, library.loader.Ref(), PLATFORM_LIBRARY_DIRECTORY),
        ozu::sOk);
    EXPECT_NE(library.handle, nullptr);
    EXPECT_TRUE(library.loader);
}

TEST(LoadApplicationLoader, ReportsALibraryWithoutALoader) {
    struct Case {
        const char* name;
        result_t expected;
        bool opened;
    };
    // A library that cannot be opened leaves the handle null. One that opens but lacks the entry
    // gives the same error with the handle set, so the handle is the way to tell them apart. An
    // entry that refuses has its own result passed on.
    for (const Case& c : {Case{"no_such_library", ozu::ePlatformError, false},
                          Case{"loader_test_without_entry", ozu::ePlatformError, true},
                          Case{"loader_test_refusing_entry", ozu::eNotImplemented, true}}) {
        LoadedLibrary library;
        EXPECT_EQ(qel::loader::LoadApplicationLoader(library.handle, library.loader.Ref(),
                                                     TEST_LIBRARY_DIRECTORY, c.name),
                  c.expected)
            << c.name;
        EXPECT_EQ(library.handle != nullptr, c.opened) << c.name;
        EXPECT_FALSE(library.loader) << c.name;
    }
}

TEST(SelectTraceFolder, KeepsAWritableFolderForRootAndGivesOthersTheirOwn) {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/trace_folder_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/";
    qel::settings::AppSettings options;
    options.traceFolder = ozu::text::NativeToUtf16(folder);
    qel::loader::StartupData data;
    const std::string ini = folder + "vorn.ini";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // SelectTraceFolder reads it.
    std::ofstream(ini) << "[General]\nPackageType=deb\n";

    qel::loader::SelectTraceFolder(options, data, ini.c_str());
    EXPECT_STREQ(data.packageType.c_str(), "deb");
    // The folder is named by the real user id, for example ".../vorn-user/1000", while the choice
    // between the two folders follows the effective id.
    const std::string userFolder = "/var/log/orvanel/vorn-user/" + std::to_string(::getuid());
    EXPECT_EQ(Narrow(options.traceFolder), ::geteuid() == 0 ? folder : userFolder);

    // A folder that does not exist is replaced for root too, and a missing ini file does not
    // prevent that.
    options.traceFolder = u"/no/such/folder/";
    qel::loader::SelectTraceFolder(options, data, "/no/such/vorn.ini");
    EXPECT_EQ(Narrow(options.traceFolder), userFolder);
    std::system((std::string("rm -rf ") + pattern).c_str());
}

TEST(InitTracer, FollowsTheTraceOptions) {
    struct Case {
        qel::types::TraceLevel::Type level;
        std::uint32_t traced;
    };
    // A higher number means more detail, so MediumDetailed lies below Detailed. Level 9 has no
    // name here and ends as 0, switched off like None.
    for (const Case& c :
         {Case{qel::types::TraceLevel::None, 0}, Case{qel::types::TraceLevel::NotDetailed, 300},
          Case{qel::types::TraceLevel::Detailed, 800}, Case{qel::types::TraceLevel::MediumDetailed, 700},
          Case{static_cast<qel::types::TraceLevel::Type>(9), 0}}) {
        qel::settings::AppSettings options;
        options.traceLevel = c.level;
        options.traceMaxFileCount = 7;
        options.traceMaxFileSize = 3;
        qel::control::LoaderRunSettings settings;
        qel::loader::InitTracer(settings, options, "vorn-control");
        // The settings are filled in even when tracing is off; the enabled flag carries that.
        ASSERT_TRUE(settings.trace.has_value());
        EXPECT_EQ(settings.trace->level, c.traced);
        EXPECT_EQ(settings.trace->enabled, c.traced != 0);
        // The process id keeps the files of parallel runs apart: process 4242 writes to
        // "vorn-control.4242." plus a suffix.
        EXPECT_EQ(Narrow(settings.trace->fileBaseName), "vorn-control." + std::to_string(::getpid()) + ".");
        EXPECT_EQ(Narrow(settings.trace->folder), "/var/log/orvanel/vorn/");
        // The option counts units of 1048576 bytes, so 3 becomes 3145728.
        EXPECT_EQ(settings.trace->maxFileSize, 3u * 1048576u);
        EXPECT_EQ(settings.trace->maxFileCount, 7u);
    }
}

TEST(LoaderRunSettings, NamesTheServicesModuleAndTheLineHead) {
    const qel::control::LoaderRunSettings settings;
    EXPECT_STREQ(settings.servicesModulePath.c_str(), "/opt/orvanel/vorn/lib64/libbenchware_services.so");
    EXPECT_STREQ(settings.tracePrefixFormat.c_str(), "%Y.%m.%d %X\t%I\t%p\t");
    EXPECT_FALSE(settings.trace.has_value());
    std::uint32_t options = 0;
    qel::loader::SetDefaultRunOptions(options);
    EXPECT_EQ(options, 1u);
}

TEST(MakeDumpSettings, NamesDumpsAfterTheExecutableAndTheVersion) {
    char pattern[] = "/tmp/dump_settings_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string data = std::string(pattern) + "/";
    const std::string rootFolder = data + "common/dumps/";
    const std::string userFolder = data + "common/dumps-user/" + std::to_string(::getuid());
    qel::loader::StartupData startup;
    startup.version = "1.2.3";

    app_core::loader::DumpSettings dumps;
    EXPECT_EQ(qel::loader::MakeDumpSettings(dumps, startup, data.c_str()), ozu::sOk);
    // The name begins with the running executable, here this test program. %d and %p stay in the
    // pattern as placeholders.
    EXPECT_STREQ(dumps.fileNamePattern.c_str(), "qel_common_loader_test_1.2.3_%d_%p.dmp");
    EXPECT_EQ(dumps.maxDumpCount, 10u);
    EXPECT_EQ(dumps.dumpType, 0u);
    EXPECT_EQ(dumps.flags, 0u);
    // Without common/dumps/ the user's own folder is made and taken.
    EXPECT_EQ(dumps.directory.c_str(), userFolder);
    EXPECT_EQ(::access(userFolder.c_str(), F_OK), 0);

    // With common/dumps/ in place root switches to it. Others keep their own folder, which exists
    // since the first call, so finding it there must not be an error.
    std::system(("mkdir -p " + rootFolder).c_str());
    EXPECT_EQ(qel::loader::MakeDumpSettings(dumps, startup, data.c_str()), ozu::sOk);
    EXPECT_EQ(dumps.directory.c_str(), ::geteuid() == 0 ? rootFolder : userFolder);
    std::system((std::string("rm -rf ") + pattern).c_str());
}

}  // namespace
