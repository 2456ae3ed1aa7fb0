#pragma once
// A person at the keyboard: real mouse and key events on the live widgets of the host window,
// screenshots of the whole virtual screen, and hands ready for the modal boxes a click opens
// (a click on a button that opens one does not return until the box is closed, so what to do
// with each box is queued before the click).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

class TPersona : public QObject {
public:
    using TMano = std::function<void(QWidget* Dialogo)>;

    explicit TPersona(QString CarpetaFotos) : FCarpeta(std::move(CarpetaFotos)) {
        QDir().mkpath(FCarpeta);
        FVigia.setInterval(40);
        connect(&FVigia, &QTimer::timeout, this, [this] { Vigilar(); });
        FVigia.start();
    }

    /// What to do with the next modal box or dialog that opens.
    void AlAbrirse(TMano Mano) { FManos.push_back(std::move(Mano)); }
    bool SinManosPendientes() const { return FManos.empty(); }

    /// A left click where a person would click: the middle of a button, the round mark of
    /// a radio item or check box.
    static void Pulsar(QWidget* W) {
        ASSERT_NE(W, nullptr);
        ASSERT_TRUE(W->isVisible() && W->isEnabled()) << W->objectName().toStdString();
        const bool marca = qobject_cast<QRadioButton*>(W) || qobject_cast<QCheckBox*>(W);
        QTest::mouseClick(W, Qt::LeftButton, {}, marca ? QPoint(7, W->height() / 2) : W->rect().center());
    }
    /// Clears the edit with the keyboard and types the text.
    static void Escribir(QWidget* W, const QString& Texto) {
        ASSERT_NE(W, nullptr);
        Pulsar(W);
        QTest::keyClick(W, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(W, Qt::Key_Delete);
        QTest::keyClicks(W, Texto);
    }
    /// The button of a message box with that role (Ok by default).
    static void Aceptar(QWidget* Dialogo, QMessageBox::StandardButton B = QMessageBox::Ok) {
        auto* box = qobject_cast<QMessageBox*>(Dialogo);
        ASSERT_NE(box, nullptr) << "no es un cuadro de mensaje";
        Pulsar(box->button(B));
    }
    static QString TextoDe(QWidget* Dialogo) {
        auto* box = qobject_cast<QMessageBox*>(Dialogo);
        return box ? box->text() : QString();
    }

    /// Lets events run until the condition holds; false when the time ran out.
    static bool Esperar(const std::function<bool()>& Condicion, int Ms = 20000) {
        QDeadlineTimer fin(Ms);
        while (!Condicion()) {
            if (fin.hasExpired()) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(10);
        }
        return true;
    }

    /// The whole screen as the person sees it, saved as NN-name.png.
    QString Foto(const QString& Nombre) {
        QApplication::processEvents();
        QTest::qWait(80);
        const QString file = QStringLiteral("%1/%2-%3.png").arg(FCarpeta).arg(++FNumero, 2, 10, QChar('0')).arg(Nombre);
        const QPixmap p = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(!p.isNull() && p.save(file, "PNG")) << file.toStdString();
        return file;
    }

private:
    void Vigilar() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        // A box already handled may be the active one again when a box it opened closes.
        FVistos.removeAll(QPointer<QWidget>());
        if (FVistos.contains(QPointer<QWidget>(w))) return;
        FVistos.append(w);
        TMano mano;
        if (FManos.empty()) {
            // A box nobody expected: a person reads it and closes it; the test fails with it.
            mano = [this](QWidget* d) {
                ADD_FAILURE() << "cuadro inesperado: " << TextoDe(d).toStdString();
                Foto("inesperado");
                QTest::keyClick(d, Qt::Key_Escape);
            };
        } else {
            mano = std::move(FManos.front());
            FManos.pop_front();
        }
        // Outside the timer's own call: the hand may open further boxes.
        QTimer::singleShot(150, w, [w, mano] { mano(w); });
    }

    QString FCarpeta;
    int FNumero = 0;
    QTimer FVigia;
    std::deque<TMano> FManos;
    QList<QPointer<QWidget>> FVistos;
};
