// The served content policy: inline scripts found and hashed, the hashes
// added to script-src only; and which addresses a view may load.
#include <gtest/gtest.h>

#include "brotli_text.hpp"

#include "config/embedded.hpp"
#include "framework/navigation.hpp"
#include "lib/content_policy.hpp"

namespace {

// A tag counts as inline only if its name is exactly script and it has no src attribute, whatever
// the case or the spaces around the equals sign. data-src is a different attribute, so b() is
// found. An empty script gives an empty string, and one that is never closed is left out.
TEST(ContentPolicy, FindsOnlyInlineScripts) {
    const auto found = quorvale::inline_scripts(
        "<script src=\"a.js\"></script><SCRIPT type=module>alert(1)</SCRIPT>"
        "<script\n  data-src=\"x\">b()</script><scripts>no</scripts><script type=\"module\" SRC = 'm.js'></script>"
        "<script></script><script>never closed");
    EXPECT_EQ(found, (std::vector<std::string>{"alert(1)", "b()", ""}));
}

TEST(ContentPolicy, AddsTheHashesOfTheAssetSetsInlineScriptsToScriptSrc) {
    // Hashes computed with: printf '...' | openssl dgst -sha256 -binary | base64
    EXPECT_EQ(quorvale::script_hash("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
    const std::string html = "<html><script>alert(1)</script><script src=x.js></script><script>\n  window.x = 1;\n</script>";
    const std::string js = "<script>not a page</script>";
    auto page = compress(html);
    auto script = compress(js);
    // Each asset carries its compressed bytes and the length of the text before compression.
    // main.js holds a script tag too, but it is not a page, so its text must add no hash.
    framework::AssetSet assets{{{"/index.html", page, html.size()}, {"/main.js", script, js.size()}}};
    const std::string policy = quorvale::content_security_policy(
        "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'\n", assets);
    // The hash covers the script's exact text, line breaks and spaces included. The second
    // script's hash stands first, so the order is not the page's, and the newline that ended the
    // given policy is gone.
    EXPECT_EQ(policy,
              "default-src 'none'; script-src 'self' 'sha256-71QSeJao7s9f8QkiGAobKfw51kYcHKHfLxA3M+VbI04=' "
              "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='; style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(quorvale::content_security_policy("script-src 'self'", framework::AssetSet{}), "script-src 'self'");
}

TEST(ContentPolicy, TheCompiledPolicyClosesEverythingTheReaderDoesNotUse) {
    const std::string policy(quorvale::compiled_content_policy());
    for (const char* directive :
         {"default-src 'none'", "script-src 'self'", "object-src 'none'", "base-uri 'none'", "form-action 'none'",
          "frame-ancestors 'none'", "img-src 'self' data: blob: https:", "style-src 'self' 'unsafe-inline'"}) {
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    // This is a plain substring search: "http:" does not match inside "https:", and
    // 'unsafe-inline' is looked for together with script-src because style-src does allow it.
    for (const char* never : {"unsafe-eval", "http:", "script-src 'self' 'unsafe-inline'", "*"}) {
        EXPECT_EQ(policy.find(never), std::string::npos) << never;
    }
}

TEST(Navigation, OnlyTheEntryDocumentAndEmptyFramesLoad) {
    const std::string entry = "quorvale://localhost/index.html";
    // The entry address must match in full and only a fragment may follow it; a query, a longer
    // name or another path is refused. about:blank may not even have a fragment.
    const std::pair<const char*, bool> cases[] = {
        {"quorvale://localhost/index.html", true},
        {"quorvale://localhost/index.html#user-content-a", true},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"quorvale://localhost/index.html?x=1", false},
        {"quorvale://localhost/other.html", false},
        {"quorvale://localhost/", false},
        {"quorvale://localhost/vendor/mermaid.min.js", false},
        {"quorvale://localhost/index.htmlx", false},
        {"http://127.0.0.1:8000/index.html", false},
        {"https://example.org/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>x</p>", false},
        {"blob:quorvale://localhost/1234", false},
        {"about:blank#x", false},
        {"", false},
    };
    for (const auto& [uri, allowed] : cases) EXPECT_EQ(framework::navigation_allowed(uri, entry), allowed) << uri;
    // With no entry address known, even the address accepted above is refused.
    EXPECT_FALSE(framework::navigation_allowed("quorvale://localhost/index.html", ""));
}

}  // namespace
