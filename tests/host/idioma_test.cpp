// Spanish throughout: the workstation's locale for the calendar, Qt's Spanish texts in the
// standard dialogs, the date picker opening on its box's date, and the query dialog's texts.
#include "db/clientdataset.h"
#include "host/idioma.h"
#include "host/messagebox.h"
#include "host/qbedialog.h"
#include "host/tvsfecha.h"
#include "rtl/settings.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

/// The locale variables for one test, restored after it.
struct Locales {
    // Kept in the order of kVars. A null entry means the variable was not set at all, which the
    // destructor tells apart from one set to an empty text.
    QByteArray Saved[3];
    static constexpr const char* kVars[3] = {"LC_ALL", "LC_TIME", "LANG"};
    Locales() {
        for (int i = 0; i < 3; ++i) Saved[i] = qgetenv(kVars[i]);
    }
    // Runs also when a failed ASSERT leaves the test early, so a case's locale does not leak into
    // later tests. A variable that was unset is removed again instead of being written back empty.
    ~Locales() {
        for (int i = 0; i < 3; ++i)
            if (Saved[i].isNull()) qunsetenv(kVars[i]);
            else qputenv(kVars[i], Saved[i]);
    }
    // Each call decides all three variables, and a null pointer removes the variable. Set(nullptr,
    // nullptr, "C") therefore leaves LANG alone in force, whatever the call before it had set.
    void Set(const char* All, const char* Time, const char* Lang) {
        const char* v[3] = {All, Time, Lang};
        for (int i = 0; i < 3; ++i)
            if (v[i]) qputenv(kVars[i], v[i]);
            else qunsetenv(kVars[i]);
    }
};

TEST(Idioma, TheWorkstationsLocaleOrColombianSpanish) {
    Locales env;
    const struct {
        const char *All, *Time, *Lang;
        const char* Name;
    } cases[] = {
        {nullptr, nullptr, nullptr, "es_CO"},   // none set
        {nullptr, nullptr, "C", "es_CO"},       // the plain C locale
        {nullptr, nullptr, "POSIX", "es_CO"},
        {nullptr, nullptr, "es_ES.UTF-8", "es_ES"},
        {nullptr, "es_MX.UTF-8", "en_US.UTF-8", "es_MX"},  // the time category wins over LANG
        {"en_US.UTF-8", "es_MX", nullptr, "en_US"},        // LC_ALL over both
    };
    // One Locales object serves all the cases, because Set overwrites the three variables each
    // time. The trace names the expected locale, since the failing line is the same for every
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        env.Set(c.All, c.Time, c.Lang);
        EXPECT_EQ(host::LocaleDeLaEstacion().name(), QString::fromLatin1(c.Name));
    }
    // Back to the fallback case, es_CO, now checked by the names it gives and not only by its
    // code.
    env.Set(nullptr, nullptr, nullptr);
    EXPECT_EQ(host::LocaleDeLaEstacion().monthName(12), "diciembre");
    // Only three letters are compared, so a short name written with a final period passes too.
    EXPECT_EQ(host::LocaleDeLaEstacion().dayName(1, QLocale::ShortFormat).left(3), "lun");
}

TEST(Idioma, StandardDialogsSpeakSpanish) {
    // The checks on Qt's own texts mean nothing without its translations, so the test ends here if
    // they cannot be loaded.
    ASSERT_TRUE(host::InstalarIdioma()) << "Qt's Spanish translations are not installed";
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Qt may place an accelerator mark inside a button's text; it is dropped before comparing.
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Cancelar");
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Help)->text().remove('&'), "Ayuda");
    // Our own boxes name their buttons whatever the desktop's style calls them.
    QMessageBox ours;
    ours.setStandardButtons(QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
    // Called once the standard buttons exist. The texts below are compared without removing '&',
    // so they must come out exactly as written, with no accelerator.
    host::BotonesEnEspanol(&ours);
    EXPECT_EQ(ours.button(QMessageBox::Ok)->text(), "Aceptar");
    EXPECT_EQ(ours.button(QMessageBox::Yes)->text(), "Sí");
    EXPECT_EQ(ours.button(QMessageBox::No)->text(), "No");
}

TEST(TVsFecha, OpensOnTheBoxsDateInSpanishWithACalendarIcon) {
    Locales env;
    env.Set(nullptr, nullptr, nullptr);
    // A copy of the process-wide settings, written back on the last line. The ASSERTs further down
    // return only from the lambda, so they do not skip that restoring.
    rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    rtl::FormatSettings().DateSeparator = '/';
    QWidget form;
    auto* box = new QLineEdit(&form);
    auto* picker = new TVsFecha(&form);
    picker->SetEdit(box);
    form.show();
    // The calendar icon comes from the icon theme when it has one; disabled it is greyed.
    const QSize tam = picker->iconSize();
    // A theme without this icon skips the comparison; the two checks after it hold either way. The
    // theme's image is converted first because comparing QImages also compares their pixel
    // formats.
    if (QIcon::hasThemeIcon("x-office-calendar")) {
        EXPECT_EQ(picker->icon().pixmap(tam).toImage(),
                  QIcon::fromTheme("x-office-calendar").pixmap(tam).toImage().convertToFormat(
                      picker->icon().pixmap(tam).toImage().format()));
    }
    EXPECT_FALSE(picker->icon().isNull());
    EXPECT_NE(picker->icon().pixmap(tam, QIcon::Disabled).toImage(), picker->icon().pixmap(tam).toImage());

    box->setText("30/06/2017");
    // The text is read in the short date format set above: with dd/mm/yyyy, 30/06/2017 is day 30
    // of month 6.
    EXPECT_EQ(picker->FechaInicial(), QDate(2017, 6, 30));
    box->setText("31/02/2017");  // not a date: today
    EXPECT_EQ(picker->FechaInicial(), QDate::currentDate());

    // The real popup: on the box's date, Spanish names and buttons; Cancelar leaves "Unknown".
    box->setText("15/12/2016");
    // Filled in while the popup is open and checked after it has closed, so these must live
    // outside the lambda.
    QDate shown;
    QString month, cancel, ok;
    // Must be queued before the click below, which does not return while the popup is open. The
    // popup's own event loop fires the timer, and by then the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        auto* cal = dlg->findChild<QCalendarWidget*>("Calendario");
        ASSERT_TRUE(cal);
        shown = cal->selectedDate();
        // Asked of the calendar's own locale, so it shows the language the widget was given and
        // not the application's default.
        month = cal->locale().standaloneMonthName(shown.month());
        auto* buttons = dlg->findChild<QDialogButtonBox*>();
        ok = buttons->button(QDialogButtonBox::Ok)->text();
        cancel = buttons->button(QDialogButtonBox::Cancel)->text();
        // Closes the popup, which lets the waiting click() return and the test go on.
        buttons->button(QDialogButtonBox::Cancel)->click();
    });
    picker->click();
    EXPECT_EQ(shown, QDate(2016, 12, 15));
    EXPECT_EQ(month, "diciembre");
    EXPECT_EQ(ok, "Aceptar");
    EXPECT_EQ(cancel, "Cancelar");
    EXPECT_EQ(picker->Fecha(), "Unknown");
    rtl::FormatSettings() = saved;
}

TEST(TQbeDialog, FieldNamesShowWholeAndABadNumberSaysSo) {
    db::TClientDataSet ds;
    ds.FieldDefs().Add("COD_TERC", db::TFieldType::ftString, 15);
    ds.FieldDefs().Add("VAL_TRAN", db::TFieldType::ftFloat);
    ds.CreateDataSet();
    ds.FieldByName("COD_TERC")->SetDisplayLabel("Identificación");
    ds.FieldByName("VAL_TRAN")->SetDisplayLabel("Dígito de Verificación");
    // Collects the messages that would otherwise be shown, so accept() can fail below without a
    // box waiting for someone to close it.
    host::TRecordMessages rec;
    TQbeDialog dlg(nullptr, ds, {{"VAL_TRAN", db::TFieldType::ftFloat, "=", "1x"}});
    auto* table = dlg.findChild<QTableWidget*>();
    auto* field = static_cast<QComboBox*>(table->cellWidget(0, 0));
    const QFontMetrics fm(field->font());
    // Measured in the combo's own font, with more than 20 pixels left over beside the longest
    // label, since the combo needs room for more than its text.
    for (const char* label : {"Identificación", "Dígito de Verificación"})
        EXPECT_GT(table->columnWidth(0), fm.horizontalAdvance(QString::fromUtf8(label)) + 20) << label;
    auto* buttons = dlg.findChild<QDialogButtonBox*>();
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Cancelar");
    dlg.accept();
    // The bad value keeps to a single message. Conditions are numbered from one for the user, so
    // row 0 is reported as "Condición 1".
    ASSERT_EQ(rec->Messages.size(), 1u);
    EXPECT_EQ(rec->Messages[0].Text, "Condición 1: '1x' no es un número válido");
}

} // namespace
