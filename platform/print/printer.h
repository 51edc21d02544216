#pragma once
// The printer the programs print on: the printer chosen in the printer
// setup for this run of the program, else the system's default printer
// through its print service, or, where the machine has none, a PDF file that
// the user chooses. A job is begun, drawn on the printer's canvas in device
// pixels (origin at the printable area's corner) and ended.

#include <QPageLayout>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace zelcam::print {

// Where a job goes: a printer by name, or a PDF file when pdfFile is set.
struct PrintTarget {
    QString printerName;
    QString pdfFile;
    // Paper, orientation and margins; the printer's own when not set.
    std::optional<QPageLayout> pageLayout;
};

// The printer chosen in the setup when there is one: a printer by name, or a
// PDF file that the user chooses for each job (the setup's file offered).
// Otherwise the default printer when defaultPrinter names one, else the user
// chooses a PDF file (through the file dialog hook). None when cancelled.
std::optional<PrintTarget> choosePrintTarget(QWidget* owner, const QString& defaultPrinter);
// The same with the system's default printer.
std::optional<PrintTarget> choosePrintTarget(QWidget* owner);

// The choice of the printer setup, kept until the program ends. printerName
// is empty for a PDF file.
struct PrinterChoice {
    QString printerName;
    QString pdfFile;
    QPageLayout pageLayout;
};
std::optional<PrinterChoice> chosenPrinter();
// Forgets the choice; the default printer is used again.
void resetChosenPrinter();

// The printer setup: when no printer is installed it says so first (printing
// then goes to a PDF file); then the setup dialog offers the installed
// printers, the PDF file, paper and orientation, starting from the current
// choice. OK keeps the choice for the following jobs; cancel changes nothing.
// Returns whether a choice was made.
bool runPrinterSetup(QWidget* owner, const QStringList& installedPrinters);
// The same with the printers the print service knows.
bool runPrinterSetup(QWidget* owner);

// The setup dialog edits the printer it is given and returns true for OK.
// Replaces the hook (tests answer the dialog); an empty function restores
// the real dialog. Returns the hook it replaces.
using PrinterSetupHandler = std::function<bool(QWidget* owner, QPrinter& printer)>;
PrinterSetupHandler setPrinterSetupHandler(PrinterSetupHandler handler);

class Printer {
public:
    explicit Printer(const PrintTarget& target);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Starts the job; false with a message when the printer cannot be used.
    bool BeginDoc(QString& error);
    // The page's canvas while a job runs.
    QPainter& Canvas() { return painter_; }
    // The printable area in device pixels.
    int PageWidth() const;
    int PageHeight() const;
    // The printable area's distance from the paper's edges, in device
    // pixels.
    QPoint PrintOffset() const;
    // Whether the device draws through a colour palette (printers here
    // never do).
    bool PaletteSupport() const { return false; }
    // Ends the job; false with a message when it did not complete.
    bool EndDoc(QString& error);

private:
    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
};

} // namespace zelcam::print
