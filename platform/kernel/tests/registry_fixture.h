/*
 * Gives each test a store of its own: a fresh temporary folder is named in the environment before
 * the cache is dropped, reports are gathered in messages_, and teardown undoes all of it.
 */
#pragma once
// A private registry folder per test, and the reports the store makes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/registry.h"

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zelcam-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("ZELCAM_REGISTRY", dir_.c_str(), 1);
        zelcam::registry::testing::dropCache();
        // The handler holds this, so TearDown must clear it before the fixture goes.
        zelcam::registry::setMessageHandler([this](const std::string& m) { messages_.push_back(m); });
    }

    void TearDown() override
    {
        zelcam::registry::setMessageHandler({});
        zelcam::registry::testing::setBeforeReplaceHook({});
        zelcam::registry::testing::dropCache();
        std::filesystem::remove_all(dir_);
        ::unsetenv("ZELCAM_REGISTRY");
    }

    std::filesystem::path dir_;
    std::vector<std::string> messages_;
};
