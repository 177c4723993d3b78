#pragma once
// The start page: the background of the main window's work area, seen while no
// work window covers it. A superior body (and the administrator) sees how many
// institutions of its subtree have not sent, sent, failed their checks or had
// their reports accepted for the session's period, each count a link to the
// acceptance list filtered to that state; an institution sees the forms of its
// report set for the period with what became of each, each a link to the data
// entry window on that form. It is no sub-window: it never counts as an open
// window.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

class QCommandLinkButton;
class QLabel;
class QMdiArea;
class QVBoxLayout;

// What became of one form of an institution for a period, from which its state
// on the page is said.
struct TStartFormState {
  int Sheets = 0;          // stored headers (financing and institution types); 0: not filled
  QDateTime Changed;       // the latest save or import
  QDateTime Accepted;      // invalid: not accepted
  QDateTime Exported;      // the time of the exchange file in the export folder; invalid: none
  QDateTime CheckRun;      // the latest check run of the period; invalid: none
  int CheckErrors = 0;     // what that run found
};

// The state as the page says it: "не заполнен", "сохранен", "проверен: N
// ошибок по набору" or "проверен: ошибок нет" (a check run after the last
// change; a run keeps only the totals of the whole report set), "экспортирован
// dd.MM.yyyy" (an exchange file written to the export folder after the last
// change), "принят dd.MM.yyyy" (accepted beats the others).
QString StartFormStateText(const TStartFormState& state);

class TStartPage : public QWidget {
  Q_OBJECT
 public:
  // One form of an institution's page.
  struct TForm {
    qint64 ReportId = -1;
    QString Code, Name;
    QString State;
  };

  // Placed on the area's viewport behind its sub-windows and sized with it.
  explicit TStartPage(QMdiArea* area);

  // Reads the page again for the session's user, institution, report set and
  // period (empty before a user is logged on). A list that cannot be read is
  // said so on the page.
  void Refresh();

  // What the page shows (read by Refresh). For a body: the four counts in the
  // order of TfrmInputModeHigh::TState; for an institution: its forms.
  bool ForBody() const { return forBody_; }
  const int* Counts() const { return counts_; }
  const QList<TForm>& Forms() const { return forms_; }

  // Components, by their names: the heading, a body's four links
  // (btnStartNotSent, btnStartSent, btnStartChecked, btnStartAccepted) and an
  // institution's link per form ("btnStartForm_" + the form's code).
  QLabel* lblStartTitle;
  QLabel* lblStartInfo;

 Q_SIGNALS:
  // A body's count was clicked: the acceptance list, filtered to this state.
  void AcceptanceRequested(int state);
  // An institution's form was clicked: the data entry window on this report.
  void FormRequested(qint64 reportId);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Clear();
  void ShowBody();
  void ShowInstitution();
  QCommandLinkButton* AddLink(const QString& name, const QString& text, const QString& description);

  QMdiArea* area_;
  QWidget* links_;
  QVBoxLayout* linksLayout_;
  bool forBody_ = false;
  int counts_[4] = {0, 0, 0, 0};
  QList<TForm> forms_;
};
