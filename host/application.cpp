/*
 * Holds the process's one application object and frees the components it owns. FComponents lists
 * them through QPointer, so one destroyed elsewhere turns null instead of dangling, and the
 * searches skip it. A plain object enters the list through its parent: InsertComponent reparents
 * it and Qt's child event appends it. A widget is appended directly and keeps its own parent.
 * HandleEvent runs a handler and passes a std::exception on to ShowException, which sends it to
 * the message service.
 */
#include "host/application.h"

#include "host/messagebox.h"
#include "rtl/exceptions.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QWidget>

namespace host {

QWidget* TApplication::HandleWidget() const { return FHandle ? QWidget::find(FHandle) : nullptr; }

void TApplication::InsertComponent(QObject* Component) {
    if (!Component || FComponents.contains(Component)) return;
    if (!Component->isWidgetType() && Component->parent() != this) Component->setParent(this);
    else FComponents.append(Component);
}

void TApplication::childEvent(QChildEvent* E) {
    // Qt sends this event from within setParent, so the list is current when InsertComponent
    // returns. A child that leaves for another parent is dropped here too, and null entries go
    // with it.
    if (E->added() && !FComponents.contains(E->child())) FComponents.append(E->child());
    else if (E->removed())
        FComponents.removeIf([&](const QPointer<QObject>& p) { return !p || p == E->child(); });
}

void TApplication::RemoveComponent(QObject* Component) {
    for (qsizetype i = FComponents.size() - 1; i >= 0; --i)
        if (FComponents[i] == Component) FComponents.removeAt(i);
    delete Component;
}

QList<QObject*> TApplication::Components() const {
    QList<QObject*> r;
    for (const auto& p : FComponents)
        if (p) r.append(p.data());
    return r;
}

QObject* TApplication::FindComponent(const QString& Name) const {
    for (const auto& p : FComponents)
        if (p && p->objectName().compare(Name, Qt::CaseInsensitive) == 0) return p.data();
    return nullptr;
}

void TApplication::FreeComponents() {
    while (!FComponents.isEmpty()) {
        // Taken off the list before the delete, whose child event edits the same list. An entry
        // already null does no harm, as deleting null does nothing.
        QPointer<QObject> p = FComponents.takeLast();
        delete p.data();
    }
}

void TApplication::ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ShowException(const QString& Message) {
    MessageService().Show(
        {TMsgKind::Exception, FTituloMensajes.isEmpty() ? FTitle : FTituloMensajes, Message, TMsgIcon::Error, MB_OK});
}

void TApplication::ShowException(const std::exception& E) {
    if (auto* r = dynamic_cast<const rtl::Exception*>(&E)) ShowException(r->Message());
    else ShowException(QString::fromUtf8(E.what()));
}

bool TApplication::HandleEvent(const std::function<void()>& Handler) {
    try {
        Handler();
        return true;
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

TApplication* Application() {
    // Lives for the whole process; its components are freed with the Qt application.
    static TApplication* app = [] {
        auto* a = new TApplication;
        qAddPostRoutine([] { Application()->FreeComponents(); });
        return a;
    }();
    return app;
}

} // namespace host
