#pragma once
// Keeps a form's placement and chosen properties of its components in an
// INI file from one run to the next, and named values besides. One section
// per form, named after the form's objectName unless set:
//
//   [VideoForm]
//   WindowState=0          0 normal, 2 maximized (a minimized form comes back normal)
//   Left=100
//   Top=80
//   Width=640
//   Height=480
//   ActiveControl=BrightSpinEdit
//   SaveDialog1.FileName=/home/user/frame.bmp
//   MenuMarker.Checked=1
//   CurrentFormat1=2
//
// A stored property is named "Component.Property": the component is the
// form's child with that objectName (a widget, an action, any QObject), the
// property is the Qt property of that name, or of that name with a small
// first letter ("Checked" is "checked"); "Down" of a checkable button is
// its checked state. Values are written as decimal integers, 1 and 0, real
// numbers in the general form, or raw text. A component or property that
// is missing is skipped.
//
// The form storage restores when the form is first shown and saves when it
// is closed; restore() and save() may also be called directly.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class QWidget;

namespace zelcam::vcl {

class FormStorage : public QObject {
    Q_OBJECT

public:
    // file: the INI file; empty for the program's settings file.
    explicit FormStorage(QWidget* form, const QString& file = {});

    void setIniSection(const QString& section) { section_ = section; }
    QString iniSection() const;
    QString iniFileName() const { return file_; }
    void setStoredProps(const QStringList& props) { storedProps_ = props; }
    const QStringList& storedProps() const { return storedProps_; }
    // Whether the focused control is kept too.
    void setStoreActiveControl(bool store) { storeActiveControl_ = store; }
    // Whether the form's placement is kept: not for a form that lives
    // inside another window, as a property page does.
    void setStorePlacement(bool store) { storePlacement_ = store; }

    void restore();
    void save();
    // Whether restore() has run (it runs by itself when the form is first
    // shown on the screen).
    bool isRestored() const { return restored_; }

    QString readString(const QString& name, const QString& fallback) const;
    int32_t readInteger(const QString& name, int32_t fallback) const;
    bool writeString(const QString& name, const QString& value);
    bool writeInteger(const QString& name, int32_t value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* component(const QString& name) const;

    QWidget* form_;
    QString file_;
    QString section_;
    QStringList storedProps_;
    bool storeActiveControl_ = true;
    bool storePlacement_ = true;
    bool restored_ = false;
};

} // namespace zelcam::vcl
