// A suite of tests that uses Media Foundation as the recording thread does: a multithreaded COM
// apartment and the platform started once for the whole suite.
#pragma once
#include <gtest/gtest.h>

#include "record/record_platform.h"

class MediaFoundationSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        record_platform()->mf_startup(MF_VERSION, MFSTARTUP_LITE);
    }
    static void TearDownTestSuite() { record_platform()->mf_shutdown(); }
};
