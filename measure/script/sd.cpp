/*
 * Builds the automatic-measurements window and the instruction window over the shared
 * MeasureState. Showing the first one reads Cameras.txt into the state and fills the grid; an
 * edited cell goes straight back into the state, and hiding the window writes the file. The set
 * buttons move the same table to and from numbered files. Start reads the chosen script, lists its
 * doubtful lines in the comment line and hands the script to the engine. Each window puts itself
 * in a global pointer when it is built and takes itself out when it is destroyed.
 */
#include "measure/script/sd.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <system_error>

#include "measure/bus/langtext.h"
#include "measure/report/ontop.h"
#include "measure/script/camera_table.h"
#include "platform/text/textfile.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::measure {

TSdForm* SdForm = nullptr;
TCommentForm* CommentForm = nullptr;

TSdForm::TSdForm(MeasureState& state, ScriptEngine& engine)
    : QWidget(nullptr, Qt::Window), state_(state), engine_(engine)
{
    setObjectName(QStringLiteral("SdForm"));
    setWindowTitle(QStringLiteral("Автоматические измерения"));
    auto* channels = new QGroupBox(this);
    channels->setObjectName(QStringLiteral("ChanelGB"));
    DG1 = new QTableWidget(kInputs, 5, channels);
    DG1->setObjectName(QStringLiteral("DG1"));
    for (int c = 0; c < 5; ++c)
        DG1->setColumnWidth(c, 106);
    DG1->verticalHeader()->setDefaultSectionSize(20);
    QFont bold = DG1->horizontalHeader()->font();
    bold.setBold(true);
    DG1->horizontalHeader()->setFont(bold);
    DG1->setSelectionMode(QAbstractItemView::SingleSelection);
    DG1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Every cell gets an item now, because ShowTable and DG1SetEditText use item(row, column)
    // without a null test, and QTableWidget returns null for a cell that was never given one.
    for (int r = 0; r < kInputs; ++r) {
        for (int c = 0; c < 5; ++c)
            DG1->setItem(r, c, new QTableWidgetItem);
    }
    auto* sets = new QGridLayout;
    sets->addWidget(new QLabel(QStringLiteral("Запись"), channels), 0, 0);
    sets->addWidget(new QLabel(QStringLiteral("Чтение"), channels), 1, 0);
    for (int i = 0; i < 20; ++i) {
        // Indexes 0 to 9 make the write row and 10 to 19 the read row, each with sets 1 to 10. For
        // i = 13 the set is 4, the name BitBtn14, the tag 14, and the place row 1, column 4;
        // column 0 holds the row's label.
        const int set = i % 10 + 1;
        auto* b = new QPushButton(QString::number(set), channels);
        b->setObjectName(QStringLiteral("BitBtn%1").arg(i + 1));
        b->setProperty("tag", i + 1);
        b->setFixedWidth(32);
        BitBtns[static_cast<size_t>(i)] = b;
        sets->addWidget(b, i / 10, set);
        if (i < 10)
            connect(b, &QPushButton::clicked, this, [this, set] { BitBtn1Click(set); });
        else
            connect(b, &QPushButton::clicked, this, [this, set] { BitBtn13Click(set); });
    }
    auto* cl = new QVBoxLayout(channels);
    cl->addWidget(DG1);
    cl->addLayout(sets);

    auto* fileGroup = new QGroupBox(this);
    fileGroup->setObjectName(QStringLiteral("FileGB"));
    FileProgED = new QLineEdit(fileGroup);
    FileProgED->setObjectName(QStringLiteral("FileProgED"));
    FileBtn = new QPushButton(fileGroup);
    FileBtn->setObjectName(QStringLiteral("FileBtn"));
    StartBtn = new QPushButton(fileGroup);
    StartBtn->setObjectName(QStringLiteral("StartBtn"));
    StopBtn = new QPushButton(fileGroup);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    auto* fl = new QHBoxLayout(fileGroup);
    fl->addWidget(FileProgED, 1);
    fl->addWidget(FileBtn);
    fl->addWidget(StartBtn);
    fl->addWidget(StopBtn);
    CommentLabel = new QLabel(this);
    CommentLabel->setObjectName(QStringLiteral("CommentLabel"));
    CommentLabel->setWordWrap(true);
    OnTopBtn = makeOnTopButton(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(OnTopBtn, 0, Qt::AlignLeft);
    layout->addWidget(channels, 1);
    layout->addWidget(fileGroup);
    layout->addWidget(CommentLabel);
    resize(640, 560);

    // Connected only after the empty items exist, so that creating them cannot write empty texts
    // into the camera table.
    connect(DG1, &QTableWidget::cellChanged, this, &TSdForm::DG1SetEditText);
    connect(FileBtn, &QPushButton::clicked, this, &TSdForm::FileBtnClick);
    connect(StartBtn, &QPushButton::clicked, this, &TSdForm::StartBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TSdForm::StopBtnClick);
    // A replaceable function, so a caller can supply a file name without a dialog; it starts in
    // the program folder.
    OpenDialog = [this](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString::fromStdString(state_.App.ProgramDir),
            QStringLiteral("Файлы программ измерений (*.prg)"));
    };
    SdForm = this;
    // Shows what the state already holds; the file is read only when the window is shown.
    ShowTable();
}

TSdForm::~TSdForm()
{
    // Only the form the pointer names may clear it: if another form was built later, the pointer
    // belongs to that one and stays.
    if (SdForm == this)
        SdForm = nullptr;
}

void TSdForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TSdForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
}

void TSdForm::error(const std::string& text)
{
    vcl::showMessage(this, { QString(), QString::fromStdString(text), vcl::MessageIcon::Error });
}

void TSdForm::FormShow()
{
    // Texts are fetched at each showing, so they follow whatever language texts the state holds at
    // that moment.
    setWindowTitle(LangText(state_, 24));
    findChild<QGroupBox*>(QStringLiteral("ChanelGB"))->setTitle(LangText(state_, 123));
    findChild<QGroupBox*>(QStringLiteral("FileGB"))->setTitle(LangText(state_, 124));
    FileBtn->setText(LangText(state_, 125));
    StartBtn->setText(LangText(state_, 126));
    StopBtn->setText(LangText(state_, 127));
    OnTopBtn->setToolTip(LangText(state_, 36));
    QStringList header;
    // The column titles are texts 129 to 133: c = 1 gives 128 + 1.
    for (int c = 1; c <= 5; ++c)
        header << LangText(state_, 128 + c);
    DG1->setHorizontalHeaderLabels(header);
    std::string problem;
    // The file replaces the table in the state each time the window is shown, so a change made to
    // the state while the window is hidden lasts only if the file is missing.
    const CameraFileStatus status
        = ReadCameraFile(std::filesystem::path(state_.App.ProgramDir) / "Cameras.txt", state_.Inputs.Cameras, problem);
    ShowTable();
    // Reported after ShowTable, so the grid already shows the entries that were read when the box
    // opens. A missing file is no error and brings no message.
    if (status == CameraFileStatus::Short || status == CameraFileStatus::Failed)
        error(problem);
}

void TSdForm::FormHide()
{
    // Edits are in the state already, so only the file is left to write. If that fails the user is
    // told, and formHidden is emitted all the same.
    std::string problem;
    if (!WriteCameraFile(std::filesystem::path(state_.App.ProgramDir) / "Cameras.txt", state_.Inputs.Cameras, problem))
        error(problem);
    emit formHidden();
}

void TSdForm::ShowTable()
{
    // setText makes the grid emit cellChanged; the flag keeps DG1SetEditText from writing each
    // cell back into the table it was just read from.
    filling_ = true;
    for (int r = 0; r < kInputs; ++r) {
        for (int c = 0; c < 5; ++c)
            DG1->item(r, c)->setText(QString::fromStdString(CameraColumn(state_.Inputs.Cameras, c)[static_cast<size_t>(r)]));
    }
    filling_ = false;
}

void TSdForm::DG1SetEditText(int row, int col)
{
    if (filling_ || row < 0 || row >= kInputs || col < 0 || col >= 5)
        return;
    // CameraColumn gives the stored column itself, so this assignment changes the state at once;
    // the file follows when the window is hidden.
    CameraColumn(state_.Inputs.Cameras, col)[static_cast<size_t>(row)] = DG1->item(row, col)->text().toStdString();
}

void TSdForm::BitBtn1Click(int set)
{
    // Asked on every write, whether or not the set already has a file. Any answer but Yes leaves
    // the file as it is.
    const vcl::MessageResult answer = vcl::showMessage(this,
        { QString(), QStringLiteral("Перезаписать %1 ?").arg(set), vcl::MessageIcon::Question, vcl::MessageButtons::YesNo });
    if (answer != vcl::MessageResult::Yes)
        return;
    std::string problem;
    if (!WriteCameraFile(CameraSetFile(state_.App.ProgramDir, set), state_.Inputs.Cameras, problem))
        error(problem);
}

void TSdForm::BitBtn13Click(int set)
{
    std::string problem;
    // Unlike FormShow, a missing file is reported here, since the user asked for that very set.
    switch (ReadCameraFile(CameraSetFile(state_.App.ProgramDir, set), state_.Inputs.Cameras, problem)) {
    case CameraFileStatus::Missing:
        // The table, with edits not yet kept anywhere, stays.
        vcl::showMessage(this, { QString(), QStringLiteral("Camera set %1 has not been stored.").arg(set),
                                   vcl::MessageIcon::Information });
        break;
    case CameraFileStatus::Short:
    case CameraFileStatus::Failed:
        error(problem);
        break;
    case CameraFileStatus::Read:
        break;
    }
    // Done in every case: a short file still fills the entries it holds, and after a missing set
    // the grid simply shows the same table again.
    ShowTable();
}

void TSdForm::FileBtnClick()
{
    // An empty OpenDialog counts as a cancelled choice, and a cancelled choice keeps the path
    // already in the field.
    const QString file = OpenDialog ? OpenDialog(this) : QString();
    if (!file.isEmpty())
        FileProgED->setText(file);
}

void TSdForm::StartBtnClick()
{
    const std::filesystem::path file = FileProgED->text().toStdString();
    std::error_code ec;
    // A click while a script runs, an empty field and a path that is no regular file all end here
    // without a message. With the error_code argument a file system error gives false and does not
    // throw.
    if (engine_.Running() || FileProgED->text().isEmpty() || !std::filesystem::is_regular_file(file, ec))
        return;
    std::vector<std::string> lines;
    std::string problem;
    if (!text::readTextLines(file, lines, problem)) {
        error(problem);
        return;
    }
    // Lines that will not do what they seem to say are pointed out; the
    // script runs as written.
    QStringList notes;
    for (const ScriptProblem& p : CheckScript(lines))
        notes << QStringLiteral("Line %1: %2").arg(p.Line).arg(QString::fromStdString(p.Text));
    // Set even when there are no notes, which clears the text of an earlier script, and before
    // Start, so that a comment from the new script is not overwritten.
    CommentLabel->setText(notes.join(QLatin1Char('\n')));
    // The lines are moved away here, so CheckScript has to read them first.
    engine_.Start(std::move(lines));
}

void TSdForm::StopBtnClick() { engine_.Stop(); }

TCommentForm::TCommentForm(MeasureState& state)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), state_(state)
{
    setObjectName(QStringLiteral("CommentForm"));
    RE1 = new QPlainTextEdit(this);
    RE1->setObjectName(QStringLiteral("RE1"));
    RE1->setReadOnly(true);
    RE1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RE1);
    resize(500, 400);
    // Puts the middle of the window on the middle of the screen area left free by the desktop's
    // bars. With a free area of 1920 x 1040 at 0, 0 the centres are 959, 519 and 249, 199, so the
    // window goes to 710, 320. Without a screen it stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    CommentForm = this;
}

TCommentForm::~TCommentForm()
{
    // As with SdForm, a form clears the pointer only if it is the one named there.
    if (CommentForm == this)
        CommentForm = nullptr;
}

void TCommentForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TCommentForm::FormShow()
{
    setWindowTitle(LangText(state_, 65));
    // The text is built anew at each showing, so a changed file or another file name is picked up.
    RE1->clear();
    const std::string& name = state_.Script.InstructionFileName;
    std::filesystem::path file(name);
    // A relative name is looked up in the program folder, not in the current directory; a full
    // path is used as it stands.
    if (file.is_relative())
        file = std::filesystem::path(state_.App.ProgramDir) / file;
    std::error_code ec;
    std::vector<std::string> lines;
    std::string problem;
    // An empty name goes to the "not found" text as well; without the test the path would be that
    // of the program folder.
    if (!name.empty() && std::filesystem::is_regular_file(file, ec)) {
        if (text::readTextLines(file, lines, problem)) {
            for (const std::string& line : lines)
                RE1->appendPlainText(QString::fromStdString(line));
        }
    } else {
        RE1->appendPlainText(QStringLiteral("File ") + QString::fromStdString(name) + QStringLiteral(" not found."));
    }
    // Appending can scroll the view down, so the cursor goes back to the first line.
    RE1->moveCursor(QTextCursor::Start);
    RE1->document()->setModified(false);
}

} // namespace zelcam::measure
