// Local pages as the engine reads them from the program: a part of a file
// asked for by range (a film that seeks or loops) comes as that part alone,
// by every way a page asks.
#include "BrowserTestSupport.h"

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

class BrowserLocalPages : public BrowserTest {};

TEST_F(BrowserLocalPages, ARangeOfAFileComesAsThatRangeAlone)
{
    const std::string tag = Tag();
    server->WriteFile(tag + "-digits.txt", "0123456789abcdefghijklmnopqrstuvwxyz");
    // Each way of asking, one after the other: the title ends with every answer.
    const std::string local = server->WriteFile(
        tag + "-range.html",
        Page("loading",
             "<script>"
             "const file = '" + tag + "-digits.txt';"
             "const ask = range => fetch(file, {headers: {Range: range}})"
             "  .then(r => r.text().then(t => r.status + ' ' + (r.headers.get('Content-Range') || '-') + ' ' + t));"
             "const xhr = range => new Promise(done => {"
             "  const x = new XMLHttpRequest(); x.open('GET', file); x.setRequestHeader('Range', range);"
             "  x.onload = () => done(x.status + ' ' + x.responseText); x.onerror = () => done('ERR'); x.send(); });"
             "(async () => {"
             "  const answers = [await ask('bytes=10-19'), await ask('bytes=30-'), await xhr('bytes=0-3'),"
             "                   await ask('bytes=0-')];"
             "  document.title = answers.join('|');"
             "})();"
             "</script>"));
    Browser browser;
    ASSERT_TRUE(browser.Load(local));
    ASSERT_TRUE(browser.WaitForTitle("206 bytes 10-19/36 abcdefghij|206 bytes 30-35/36 uvwxyz|206 0123|"
                                     "206 bytes 0-35/36 0123456789abcdefghijklmnopqrstuvwxyz",
                                     15000))
        << (browser.titles.empty() ? "" : browser.titles.back());
}

} // namespace
