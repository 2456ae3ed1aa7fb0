#pragma once
// The host's main window: a task area the module's screen is embedded in, kept at the task
// area's size.
#include "hostapp/moduleloader.h"
#include "hostapp/sessionargs.h"

#include <QMainWindow>

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainWindow(QWidget* Parent = nullptr);
    ~TMainWindow() override;

    QWidget* TaskArea() const { return FTaskArea; }
    /// Opens the module, loads the screen into the task area and shows it. Throws with a
    /// clear message when the module or its server cannot be loaded.
    void LoadModule(const TSessionArgs& Args);
    /// Unloads the screen and closes the module.
    void UnloadModule();
    QWidget* Screen() const { return FScreen; }

protected:
    bool eventFilter(QObject* O, QEvent* E) override;
    void closeEvent(QCloseEvent* E) override;

private:
    /// The room the monitor leaves for the window, its frame taken off.
    QSize Room() const;
    /// The session's user and company on the status line.
    void MostrarSesion();
    QWidget* FTaskArea;
    QWidget* FScreen = nullptr;
    TModuleLoader FModule;
};
