#pragma once
// The shared application object: the host's window, the company code in Tag, the title, the
// owner of components that outlive any screen (data modules, screens, timers), message
// processing and the standard display of an exception that leaves an event handler.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGui/qwindowdefs.h>
#include <exception>
#include <functional>

namespace host {

class TApplication : public QObject {
    Q_OBJECT
public:
    /// Native id of the window the module's screens live in (the host's task area).
    WId Handle() const { return FHandle; }
    void SetHandle(WId Handle) { FHandle = Handle; }
    /// The widget behind Handle, or null when there is none in this process.
    class QWidget* HandleWidget() const;

    /// Company code chosen in the base form's company selector.
    int Tag() const { return FTag; }
    void SetTag(int Tag) { FTag = Tag; }

    QString Title() const { return FTitle; }
    void SetTitle(const QString& Title) { FTitle = Title; }
    /// The caption of the error boxes of event handlers: the process screen's title while
    /// one is open, else the application's.
    QString TituloMensajes() const { return FTituloMensajes; }
    void SetTituloMensajes(const QString& Titulo) { FTituloMensajes = Titulo; }

    /// Takes ownership: objects become children (an object created with the application as
    /// its owner is inserted by that); widgets, which need a widget parent for display, are
    /// tracked and freed with the application's components.
    void InsertComponent(QObject* Component);
    /// Frees the component now (if it still exists) and forgets it.
    void RemoveComponent(QObject* Component);
    QList<QObject*> Components() const;
    QObject* FindComponent(const QString& Name) const;
    /// Frees every owned component, newest first.
    void FreeComponents();

    /// Runs pending events once, as the platform's ProcessMessages.
    void ProcessMessages();

    /// The standard display of an exception: a message box with its text, captioned with the
    /// title, error icon.
    void ShowException(const std::exception& E);
    void ShowException(const QString& Message);
    /// Runs an event handler; an exception that leaves it is shown, not propagated.
    bool HandleEvent(const std::function<void()>& Handler);

protected:
    void childEvent(QChildEvent* E) override;

private:
    friend TApplication* Application();
    TApplication() = default;
    WId FHandle = 0;
    int FTag = 0;
    QString FTitle = QStringLiteral("Varnek");
    QString FTituloMensajes;
    QList<QPointer<QObject>> FComponents;
};

/// The one application object of the process (shared by the host and the module).
TApplication* Application();

} // namespace host
