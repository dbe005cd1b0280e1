// Pictures of the dialog's three pages and of the preview, for the README
// and for a look at what a change did.
#include "FormsTestSupport.h"

#include "forms/OtherPreviewFormP.h"
#include "forms/WebConfigFormP.h"

#include <QSet>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using formstest::FormsTest;

// Settings that give the dialog's pages some content to show, including one music entry.
const std::string kSettings = "[Set]\n"
                              "ScrName=Evening Pages\n"
                              "Author=The websaver developers\n"
                              "Website=http://websaver.example.org/evening\n"
                              "ScrEmail=evening@websaver.example.org\n"
                              "WebInterval=12\n"
                              "WebRandom=0\n"
                              "[Music]\n"
                              "http://example.org/evening.mp3=1\n";

// Counts distinct colours over every second pixel in both directions, about a quarter of the
// image; a 442 x 342 shot samples 221 x 171 pixels, and a blank image gives 1.
int Colours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

TEST_F(FormsTest, ScreenshotsOfTheDialogPagesAndThePreview)
{
    // Writes a readme with Windows line ends to the builder folder so the readme page has text to
    // show.
    testsupport::WriteFile(builder() + "readme.txt",
                           "Evening Pages shows a few calm pages, one after the other.\r\n\r\n"
                           "Move the mouse or press a key to end it. The settings dialog chooses\r\n"
                           "the order of the pages, how long each one stays and what ends the show.\r\n");
    Load(kSettings);
    {
        TDistributeConfigForm form;
        form.show();
        // The file names follow the order of PageControl1's pages 0 to 2.
        const char *pages[] = {"dialog-options.png", "dialog-exit-conditions.png", "dialog-readme.png"};
        for (int page = 0; page < 3; ++page) {
            form.PageControl1->setCurrentIndex(page);
            // Lets the page switch be painted before the grab.
            testsupport::Spin(100);
            const QImage shot = form.grab().toImage();
            EXPECT_EQ(shot.size(), QSize(442, 342));
            EXPECT_GT(Colours(shot), 20) << pages[page];
            EXPECT_TRUE(shot.save(formstest::ScreenshotPath(QLatin1String(pages[page]))));
        }
    }

    // With no extension, the whole file name becomes the preview's label.
    util::SetProgramFilePath(folder / "saver/Evening Pages");
    formstest::ForeignParent parent(240, 180);
    ParentWindow = parent.id();
    TOtherPreviewForm preview;
    preview.show();
    // Embedded in the 240 x 180 parent, the preview takes its size, which the grab then has.
    ASSERT_TRUE(preview.IsEmbedded());
    ASSERT_TRUE(testsupport::WaitFor([&] { return parent.IsShown(static_cast<uint32_t>(preview.winId())); }, 5000));
    testsupport::Spin(100);
    const QImage shot = preview.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(240, 180));
    // The preview is mostly black with light text, so it needs far fewer colours than a dialog
    // page.
    EXPECT_GT(Colours(shot), 3);
    EXPECT_TRUE(shot.save(formstest::ScreenshotPath(QStringLiteral("preview.png"))));
}

} // namespace
