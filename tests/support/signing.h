#pragma once
// Signing with the private test release key (tests/fixtures/release-test.pem), whose
// public half is TK_TEST_RELEASE_KEY.
#include <string>
#include <string_view>

namespace tk::test {

// The Ed25519 signature of the message, in Base64.
std::string signRelease(std::string_view message);

}  // namespace tk::test
