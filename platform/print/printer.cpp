#include "platform/print/printer.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/vcl/filedialogs.h"

namespace zelcam::print {

std::optional<PrintTarget> choosePrintTarget(QWidget* owner, const QString& defaultPrinter)
{
    if (!defaultPrinter.isEmpty())
        return PrintTarget { defaultPrinter, {} };
    vcl::FileDialog dialog;
    dialog.kind = vcl::FileDialog::Kind::Save;
    dialog.title = QStringLiteral("Принтер не найден: печать в файл PDF");
    dialog.filter = QStringLiteral("Файлы PDF (*.pdf)|*.pdf");
    dialog.defaultSuffix = QStringLiteral("pdf");
    dialog.overwritePrompt = true;
    const auto file = vcl::runFileDialog(owner, dialog);
    if (!file)
        return std::nullopt;
    return PrintTarget { {}, *file };
}

std::optional<PrintTarget> choosePrintTarget(QWidget* owner)
{
    return choosePrintTarget(owner, QPrinterInfo::defaultPrinterName());
}

Printer::Printer(const PrintTarget& target) : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    if (!target.pdfFile.isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(target.pdfFile);
    } else {
        printer_->setPrinterName(target.printerName);
    }
    printer_->setFullPage(false);
}

Printer::~Printer()
{
    if (painter_.isActive())
        painter_.end();
}

bool Printer::BeginDoc(QString& error)
{
    if (!printer_->isValid() || !painter_.begin(printer_.get())) {
        error = printer_->outputFileName().isEmpty()
            ? QStringLiteral("Принтер %1 недоступен").arg(printer_->printerName())
            : QStringLiteral("Не удалось создать файл %1").arg(printer_->outputFileName());
        return false;
    }
    return true;
}

int Printer::PageWidth() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).width(); }

int Printer::PageHeight() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).height(); }

QPoint Printer::PrintOffset() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()).topLeft(); }

bool Printer::EndDoc(QString& error)
{
    if (!painter_.isActive()) {
        error = QStringLiteral("Печать не начата");
        return false;
    }
    if (!painter_.end() || printer_->printerState() == QPrinter::Error) {
        error = QStringLiteral("Печать не завершена: ошибка принтера");
        return false;
    }
    return true;
}

} // namespace zelcam::print
