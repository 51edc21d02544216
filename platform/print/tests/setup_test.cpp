// The printer setup: its choice is what the following jobs print on, a
// cancelled setup changes nothing, and a machine without printers is told so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <vector>

#include "platform/print/printer.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/tests/qt_application.h"

namespace print = zelcam::print;
namespace vcl = zelcam::vcl;

namespace {

// What the setup dialog was shown, and how it answers.
struct SetupAnswer {
    // Returned as the dialog's result. The handler edits the printer even when this is false, as a
    // user may do before pressing cancel.
    bool ok = true;
    QString pdfFile;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QPageSize::PageSizeId paper = QPageSize::A5;
};

// The printer's state as runPrinterSetup prepared it, recorded before the answer changes it.
struct Shown {
    QPrinter::OutputFormat format;
    QString file;
    QPageLayout::Orientation orientation;
    QPageSize::PageSizeId paper;
};

// Replaces the setup dialog, the message box and the file dialog with handlers that record what
// they were given and answer from the fixture's fields. The handlers and the printer choice live
// for the whole process, so each test sets them up anew and clears them afterwards.
class PrinterSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets and printers need the application object, so it comes before anything else.
        qtApplication();
        print::resetChosenPrinter();
        print::setPrinterSetupHandler([this](QWidget*, QPrinter& printer) {
            // Must stay ahead of the edits below, otherwise the record would show the answer and
            // not the starting state.
            shown_.push_back({ printer.outputFormat(), printer.outputFileName(), printer.pageLayout().orientation(),
                printer.pageLayout().pageSize().id() });
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(answer_.pdfFile);
            printer.setPageOrientation(answer_.orientation);
            printer.setPageSize(QPageSize(answer_.paper));
            return answer_.ok;
        });
        vcl::setMessageHandler([this](QWidget*, const vcl::Message& m) {
            messages_.push_back(m);
            return vcl::MessageResult::Ok;
        });
        vcl::setFileDialogHandler([this](QWidget*, const vcl::FileDialog& d) {
            fileDialogs_.push_back(d);
            return fileAnswer_;
        });
    }
    void TearDown() override
    {
        // The handlers hold this fixture's address and must be gone before it is destroyed.
        print::setPrinterSetupHandler({});
        vcl::setMessageHandler({});
        vcl::setFileDialogHandler({});
        print::resetChosenPrinter();
    }

    QTemporaryDir dir_;
    SetupAnswer answer_;
    // The file dialog's answer; no value stands for cancel.
    std::optional<QString> fileAnswer_;
    std::vector<Shown> shown_;
    std::vector<vcl::Message> messages_;
    std::vector<vcl::FileDialog> fileDialogs_;
};

} // namespace

TEST_F(PrinterSetupTest, TheChosenPdfAndPaperAreWhatTheNextJobPrintsOn)
{
    answer_.pdfFile = dir_.filePath(QStringLiteral("setup.pdf"));
    // The list is not empty, so the setup has no reason to show its message. The handler then
    // turns the printer into a PDF one, which makes the choice a file although a printer is
    // installed.
    ASSERT_TRUE(print::runPrinterSetup(nullptr, { QStringLiteral("bench-laser") }));
    EXPECT_TRUE(messages_.empty()) << "a printer is installed";
    const auto chosen = print::chosenPrinter();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->printerName.isEmpty());
    EXPECT_EQ(chosen->pdfFile, answer_.pdfFile);

    // The setup's choice goes before the default printer; the PDF file is
    // asked for each job, the setup's file offered.
    fileAnswer_ = dir_.filePath(QStringLiteral("job.pdf"));
    const auto target = print::choosePrintTarget(nullptr, QStringLiteral("bench-laser"));
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->printerName.isEmpty());
    EXPECT_EQ(target->pdfFile, *fileAnswer_);
    // One dialog, and it belongs to the job: the setup itself does not ask for a file through this
    // hook.
    ASSERT_EQ(fileDialogs_.size(), 1u);
    EXPECT_EQ(fileDialogs_[0].fileName, "setup.pdf");
    // Compared as directories, so that two spellings of the same path count as equal.
    EXPECT_EQ(QDir(fileDialogs_[0].folder), QDir(dir_.path()));

    // The job's page is the chosen paper turned to landscape.
    print::Printer printer(*target);
    QString error;
    ASSERT_TRUE(printer.BeginDoc(error)) << error.toStdString();
    EXPECT_GT(printer.PageWidth(), printer.PageHeight());
    const QSizeF a5 = QPageSize(QPageSize::A5).size(QPageSize::Millimeter);
    // A5 is 148 by 210 mm, which gives 210 / 148 = 1.42 in landscape. The margins shift the ratio
    // of the printable area a little, hence the tolerance: 10 mm on every side would give 190 /
    // 128 = 1.48.
    EXPECT_NEAR(double(printer.PageWidth()) / printer.PageHeight(), a5.height() / a5.width(), 0.1);
    printer.Canvas().drawLine(0, 0, 100, 100);
    ASSERT_TRUE(printer.EndDoc(error)) << error.toStdString();
    // The file is looked at after EndDoc, because the PDF is complete only when the painter has
    // ended.
    EXPECT_TRUE(QFileInfo(*fileAnswer_).size() > 0);

    // Cancelling the job's file cancels the job.
    fileAnswer_.reset();
    EXPECT_FALSE(print::choosePrintTarget(nullptr, QStringLiteral("bench-laser")));
}

TEST_F(PrinterSetupTest, CancelChangesNothingAndTheSetupStartsFromTheChoice)
{
    // Without a choice the jobs go to the default printer, unasked.
    auto target = print::choosePrintTarget(nullptr, QStringLiteral("bench-laser"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->printerName, "bench-laser");
    // No layout means that the printer's own paper is used.
    EXPECT_FALSE(target->pageLayout);

    // First run: cancelled with no earlier choice, so there must still be none afterwards.
    answer_.ok = false;
    EXPECT_FALSE(print::runPrinterSetup(nullptr, {}));
    EXPECT_FALSE(print::chosenPrinter()) << "a cancelled setup chose something";

    // The second run is accepted and the third cancelled. They differ in file, orientation and
    // paper, so a value leaking from the cancelled run would show in the checks below.
    answer_ = { true, dir_.filePath(QStringLiteral("first.pdf")), QPageLayout::Landscape, QPageSize::A5 };
    ASSERT_TRUE(print::runPrinterSetup(nullptr, {}));
    answer_ = { false, dir_.filePath(QStringLiteral("second.pdf")), QPageLayout::Portrait, QPageSize::Letter };
    EXPECT_FALSE(print::runPrinterSetup(nullptr, {}));

    // One record for each of the three runs. Index 2 is the cancelled last one, and it must have
    // started from what the second run chose.
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[2].format, QPrinter::PdfFormat);
    EXPECT_EQ(shown_[2].file, dir_.filePath(QStringLiteral("first.pdf")));
    EXPECT_EQ(shown_[2].orientation, QPageLayout::Landscape);
    EXPECT_EQ(shown_[2].paper, QPageSize::A5);

    const auto chosen = print::chosenPrinter();
    ASSERT_TRUE(chosen);
    // The handler had already put second.pdf, portrait and Letter on the printer before it
    // answered cancel; none of that may reach the choice.
    EXPECT_EQ(chosen->pdfFile, dir_.filePath(QStringLiteral("first.pdf")));
    EXPECT_EQ(chosen->pageLayout.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(chosen->pageLayout.pageSize().id(), QPageSize::A5);
}

TEST_F(PrinterSetupTest, WithoutAPrinterTheSetupSaysSoAndOffersThePdf)
{
    answer_.pdfFile = dir_.filePath(QStringLiteral("only.pdf"));
    ASSERT_TRUE(print::runPrinterSetup(nullptr, {}));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].caption, "Настройка принтера");
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("Принтер не установлен"))) << messages_[0].text.toStdString();
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("PDF")));
    // The message does not replace the setup: the dialog still follows it.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].format, QPrinter::PdfFormat) << "the dialog must start on the PDF file";

    fileAnswer_ = dir_.filePath(QStringLiteral("job.pdf"));
    // The setup's choice is in force here, so the file is asked for through that branch and the
    // empty default name is not looked at.
    const auto target = print::choosePrintTarget(nullptr, QString());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->pdfFile, *fileAnswer_);
}

TEST_F(PrinterSetupTest, TheRealDialogIsTheSetupAndItsCancelKeepsTheChoice)
{
    answer_.pdfFile = dir_.filePath(QStringLiteral("kept.pdf"));
    ASSERT_TRUE(print::runPrinterSetup(nullptr, {}));
    // The choice was made through the hook; from here on the real dialog answers.
    print::setPrinterSetupHandler({});

    QString title, okText;
    bool closed = false;
    QTimer poll;
    // The real dialog blocks inside runPrinterSetup, so this timer, served by the dialog's own
    // event loop, has to inspect and close it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Too early: the dialog is not up yet, and the next tick tries again.
        if (!dialog)
            return;
        // The texts are copied before the dialog is rejected, because it no longer exists once
        // runPrinterSetup returns.
        title = dialog->windowTitle();
        if (auto* box = dialog->findChild<QDialogButtonBox*>())
            if (auto* ok = box->button(QDialogButtonBox::Ok))
                okText = ok->text();
        closed = true;
        dialog->reject();
    });
    poll.start(50);
    // Blocks until the timer rejects the dialog; the rejection is what makes it return false.
    EXPECT_FALSE(print::runPrinterSetup(nullptr, { QStringLiteral("bench-laser") }));
    poll.stop();
    // Without this check an early false from the setup would pass for a cancelled dialog.
    ASSERT_TRUE(closed) << "no modal dialog was shown";
    EXPECT_EQ(title, "Настройка принтера");
    EXPECT_EQ(okText, "OK");
    const auto chosen = print::chosenPrinter();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->pdfFile, answer_.pdfFile);
}
