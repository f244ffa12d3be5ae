/*
 * Checks that every CmdError code turns into a JSON object holding the code's text and then the
 * message, and nothing else; the whole serialized string is compared, so both the key order and
 * the absence of extra keys are fixed.
 */
#include "app/cmd_error.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace parvel {
namespace {

TEST(CmdError, JsonHasCodeThenMessageOnly) {
    struct Case { CmdError::Code code; const char* text; };
    const Case cases[] = {
        {CmdError::Code::Error, "error"},       {CmdError::Code::Unauthorized, "unauthorized"},
        {CmdError::Code::Obs, "obs"},           {CmdError::Code::ObsSetup, "obs-setup"},
        {CmdError::Code::Denied, "denied"},     {CmdError::Code::Cancelled, "cancelled"},
    };
    // The same message goes with every code, so only the code text can differ between the expected
    // strings.
    for (const auto& c : cases) {
        CmdError e{c.code, "열 수 없는 주소예요."};
        EXPECT_EQ(boost::json::serialize(e.to_json()),
                  std::string("{\"code\":\"") + c.text + "\",\"message\":\"열 수 없는 주소예요.\"}");
    }
}

}  // namespace
}  // namespace parvel
