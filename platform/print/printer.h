#pragma once
// The printer the programs print on: the system's default printer through
// its print service, or, where the machine has none, a PDF file that the
// user chooses. A job is begun, drawn on the printer's canvas in device
// pixels (origin at the printable area's corner) and ended.

#include <QPainter>
#include <QString>

#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace zelcam::print {

// Where a job goes: a printer by name, or a PDF file when pdfFile is set.
struct PrintTarget {
    QString printerName;
    QString pdfFile;
};

// The default printer when defaultPrinter names one; otherwise the user
// chooses a PDF file (through the file dialog hook). None when cancelled.
std::optional<PrintTarget> choosePrintTarget(QWidget* owner, const QString& defaultPrinter);
// The same with the system's default printer.
std::optional<PrintTarget> choosePrintTarget(QWidget* owner);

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
