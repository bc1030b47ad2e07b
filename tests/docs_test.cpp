// What the docs hold that is no generated block: the changelog's version.
// Every derived figure and table of the docs is a block that
// bench/figures.sh holds to what writes it, so nothing here reads prose.
#include <gtest/gtest.h>

#include <string>

#include "source_text.h"

namespace {

// The changelog's latest entry is the version project() gives the build:
// the package's version, which dpkg reads there.
TEST(docs, the_changelog_is_of_the_projects_version)
{
    const std::string changelog = source_text("docs/changelog");
    ASSERT_NE(changelog, "");
    EXPECT_EQ(changelog.substr(0, changelog.find(')') + 1), "dht11 (" DHT11_VERSION ")");
}

}  // namespace
