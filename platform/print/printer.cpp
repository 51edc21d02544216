/*
 * Turns the setup's choice, the system's default printer or a PDF file picked by the user into a
 * PrintTarget, and runs one job on it through Qt. The choice and the setup hook are each held in
 * one process-wide slot: runPrinterSetup writes the choice after OK, and choosePrintTarget looks
 * there before it considers the default printer. A job then goes through Printer in a fixed order:
 * constructor, BeginDoc, drawing on the canvas, EndDoc. The page size is read from the same
 * QPrinter that the job prints on.
 */
#include "platform/print/printer.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#include <utility>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"

namespace zelcam::print {

namespace {

const QString kSetupCaption = QStringLiteral("Настройка принтера");

// The setup's choice for this run; used on the user-interface thread only.
std::optional<PrinterChoice>& choice()
{
    static std::optional<PrinterChoice> chosen;
    return chosen;
}

// Returns the slot itself and not a copy, so that setPrinterSetupHandler can exchange its content
// in place.
PrinterSetupHandler& setupHandler()
{
    static PrinterSetupHandler handler;
    return handler;
}

bool runSetupDialog(QWidget* owner, QPrinter& printer)
{
    // The hook gets the same prepared printer as the real dialog, so its edits are read back in
    // the same way.
    if (const auto& hook = setupHandler())
        return hook(owner, printer);
    QPrintDialog dialog(&printer, owner);
    dialog.setWindowTitle(kSetupCaption);
    // Only the printer and its paper are chosen here; pages and copies
    // belong to a job.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // Sets the button's text directly, whatever translation Qt has loaded. A dialog without such a
    // box or button is left as it is.
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        if (auto* ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    }
    return dialog.exec() == QDialog::Accepted;
}

std::optional<PrintTarget> askPdfFile(QWidget* owner, const QString& title, const QString& offered)
{
    vcl::FileDialog dialog;
    dialog.kind = vcl::FileDialog::Kind::Save;
    dialog.title = title;
    dialog.filter = QStringLiteral("Файлы PDF (*.pdf)|*.pdf");
    dialog.defaultSuffix = QStringLiteral("pdf");
    dialog.overwritePrompt = true;
    // Splits the offered path for the dialog: /tmp/setup.pdf gives the folder /tmp and the name
    // setup.pdf. With nothing offered both fields keep their defaults.
    if (!offered.isEmpty()) {
        const QFileInfo info(offered);
        dialog.folder = info.absolutePath();
        dialog.fileName = info.fileName();
    }
    const auto file = vcl::runFileDialog(owner, dialog);
    if (!file)
        return std::nullopt;
    // The page layout stays unset here; choosePrintTarget fills it in when a setup choice exists.
    return PrintTarget { {}, *file, {} };
}

} // namespace

std::optional<PrintTarget> choosePrintTarget(QWidget* owner, const QString& defaultPrinter)
{
    if (const auto& chosen = choice()) {
        // An empty printer name marks the choice as a PDF file, even when pdfFile is empty too;
        // the user is then asked without an offered name.
        if (!chosen->printerName.isEmpty())
            return PrintTarget { chosen->printerName, {}, chosen->pageLayout };
        auto target = askPdfFile(owner, QStringLiteral("Печать в файл PDF"), chosen->pdfFile);
        if (target)
            target->pageLayout = chosen->pageLayout;
        return target;
    }
    if (!defaultPrinter.isEmpty())
        return PrintTarget { defaultPrinter, {}, {} };
    return askPdfFile(owner, QStringLiteral("Принтер не найден: печать в файл PDF"), {});
}

std::optional<PrinterChoice> chosenPrinter() { return choice(); }

void resetChosenPrinter() { choice().reset(); }

PrinterSetupHandler setPrinterSetupHandler(PrinterSetupHandler handler)
{
    return std::exchange(setupHandler(), std::move(handler));
}

bool runPrinterSetup(QWidget* owner, const QStringList& installedPrinters)
{
    if (installedPrinters.isEmpty()) {
        vcl::showMessage(owner,
            { kSetupCaption,
                QStringLiteral("Принтер не установлен. Печать идёт в файл PDF, имя которого "
                               "спрашивается при каждой печати."),
                vcl::MessageIcon::Information, vcl::MessageButtons::Ok });
    }
    QPrinter printer(QPrinter::HighResolution);
    const auto& chosen = choice();
    // The dialog opens on the earlier choice. A chosen printer that is no longer in the list falls
    // through to the branches below, as if none had been chosen.
    if (chosen && chosen->printerName.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(chosen->pdfFile);
    } else if (chosen && installedPrinters.contains(chosen->printerName)) {
        printer.setPrinterName(chosen->printerName);
    } else if (installedPrinters.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        // The system's default counts only when the caller's list has it: with A and B installed
        // and C as the default, the dialog starts on A.
        const QString standard = QPrinterInfo::defaultPrinterName();
        printer.setPrinterName(installedPrinters.contains(standard) ? standard : installedPrinters.first());
    }
    if (chosen)
        printer.setPageLayout(chosen->pageLayout);
    if (!runSetupDialog(owner, printer))
        return false;
    PrinterChoice made;
    // Fills either the file or the printer name, never both, because readers of the choice tell
    // the two cases apart by the empty name.
    if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty())
        made.pdfFile = printer.outputFileName();
    else
        made.printerName = printer.printerName();
    made.pageLayout = printer.pageLayout();
    choice() = made;
    return true;
}

bool runPrinterSetup(QWidget* owner) { return runPrinterSetup(owner, QPrinterInfo::availablePrinterNames()); }

std::optional<PrintTarget> choosePrintTarget(QWidget* owner)
{
    return choosePrintTarget(owner, QPrinterInfo::defaultPrinterName());
}

// A PDF file wins over a printer name when the target holds both.
Printer::Printer(const PrintTarget& target) : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    if (!target.pdfFile.isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(target.pdfFile);
    } else {
        printer_->setPrinterName(target.printerName);
    }
    // The layout follows the choice of output, so that it lands on the printer finally selected.
    if (target.pageLayout)
        printer_->setPageLayout(*target.pageLayout);
    // Must come after setPageLayout, since a layout brings its own page mode along. With full page
    // on, the origin would be the paper's corner and the measured area would include the margins.
    printer_->setFullPage(false);
}

Printer::~Printer()
{
    // Ends a job that was begun but not ended while printer_ still exists. This finishes the job
    // and does not abort it, so what was drawn can still be printed.
    if (painter_.isActive())
        painter_.end();
}

bool Printer::BeginDoc(QString& error)
{
    if (!printer_->isValid() || !painter_.begin(printer_.get())) {
        // A set file name tells that the target was a PDF file, which decides between the two
        // messages.
        error = printer_->outputFileName().isEmpty()
            ? QStringLiteral("Принтер %1 недоступен").arg(printer_->printerName())
            : QStringLiteral("Не удалось создать файл %1").arg(printer_->outputFileName());
        return false;
    }
    return true;
}

// Converts the printable area at the printer's resolution: 190 mm at 600 dots per inch are about
// 4488 pixels.
int Printer::PageWidth() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).width(); }

int Printer::PageHeight() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).height(); }

QPoint Printer::PrintOffset() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).topLeft(); }

bool Printer::EndDoc(QString& error)
{
    if (!painter_.isActive()) {
        error = QStringLiteral("Печать не начата");
        return false;
    }
    // The painter is ended first because that completes the output; the printer's state is read
    // afterwards. A second call finds the painter inactive and reports that no job was begun.
    if (!painter_.end() || printer_->printerState() == QPrinter::Error) {
        error = QStringLiteral("Печать не завершена: ошибка принтера");
        return false;
    }
    return true;
}

} // namespace zelcam::print
