#pragma once
// The parts the selection dialogs share: one grid over a caller's data source
// with its filter groups (TSelectionGrid), and the dialog frame with the tool
// bar, the search box and the search modes (TSelectionDialogBase).
//
// A caller hands over a data source whose query text holds the place-holder
// "/*FILTER*/" where conditions go ("... WHERE 1=1/*FILTER*/ ORDER BY ..."). A
// filter group replaces the place-holder by " and " + its condition, optionally
// followed by a text filter, and the data set runs again through the data module
// with the parameters of its last opening (conditions may name them, ":YEAR");
// the typed text of a text filter is bound as a parameter of its own.

#include "db/DataSet.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class QAction;
class QActionGroup;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QTableView;
class QToolButton;

// The place-holder of a caller's query text that the filter conditions replace.
inline const QString kFilterPlaceholder = QStringLiteral("/*FILTER*/");

// One grid of a selection dialog and its filter groups.
class TSelectionGrid : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxGroups = 6;  // items of a filter menu

  // Makes the grid view (named `viewName`) and its filter menu; both are owned by `owner`.
  TSelectionGrid(const QString& viewName, QWidget* owner);

  QTableView* View;                // read-only, cream alternate rows
  QMenu* FilterMenu;               // kMaxGroups radio items, hidden until named
  QList<QAction*> FilterItems;

  // Binds the view to `source`: the given fields become the columns with the
  // given titles (an empty title hides its column); every column but the last is
  // as wide as the current record's text of its field, plus one character, 8
  // pixels a character; the last one takes the rest. OrigSelect := the data
  // set's query text. The row height and grid lines return to their defaults.
  void Bind(TDataSource* source, const QStringList& fields, const QStringList& titles);
  // Replaces the filter groups. Names beyond the menu's six items are not shown;
  // no item is checked until a group is applied.
  void SetGroups(const QStringList& conditions, const QStringList& names);

  TDataSource* Source() const { return source_; }
  TIBDataSet* DataSet() const { return source_ ? source_->DataSet : nullptr; }
  bool Bound() const { return DataSet() != nullptr; }
  QString OrigSelect;              // the query text as handed over, with the place-holder
  QStringList FWhereConds;
  QStringList FWhereNames;

  // The query text for group `group` (kept inside the list of conditions) with
  // `extra` appended to its condition; with no conditions, `extra` alone.
  QString QueryFor(int group, const QString& extra) const;
  // Checks the menu item of `group` (kept inside the list) and runs QueryFor on
  // the data set, with `extraParams` bound beside the parameters of its last
  // opening. With no conditions only `extra` is applied. A failing query shows
  // the data module's error; the grid is then empty.
  void ApplyWhere(int group, const QString& extra, const fb::TParams& extraParams = {});
  // A group index brought inside the list of conditions (0 when there are none).
  int ClampGroup(int group) const;

  // Index of the checked filter item, -1 when none.
  int CheckedGroup() const;
  void CheckGroup(int group);  // -1 unchecks all

  // The grid's current column (kept across reopenings of the data set) and its field.
  int CurrentColumn() const { return column_; }
  void SetCurrentColumn(int column);
  QString CurrentField() const;
  // True for the field types a text filter treats as numbers: 16- and 32-bit
  // integers, floating point and scaled decimals; a 64-bit integer is not one.
  bool CurrentFieldNumeric() const;

 Q_SIGNALS:
  void GroupChosen(int group);     // a filter item was clicked
  void Entered();                  // the view got the focus
  void SelectRequested();          // double click, or Enter without Shift, Ctrl or Alt
  void CancelRequested();          // Esc without Shift, Ctrl or Alt

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowCursor();
  QActionGroup* group_;
  TDataSource* source_ = nullptr;
  TDataSetModel* model_ = nullptr;
  QList<QMetaObject::Connection> dataSetLinks_;
  int column_ = 0;
  int defaultRowHeight_ = 0;
  bool syncing_ = false;
};

// The frame of the selection dialogs: "Выбрать", "Фильтр", the search box,
// "Найти" with its modes "Поиск" and "Фильтр", "Отменить", and the grids below.
// OK ("Выбрать", Enter or a double click in a grid) means a record was chosen:
// the current record of the data source of the grid in use.
class TSelectionDialogBase : public QDialog {
  Q_OBJECT
 public:
  enum class TFindMode { Search, Filter };

  QToolButton* btnSelect;          // "Выбрать"
  QToolButton* btnFilter;          // "Фильтр": the filter groups of the grid in use
  QLineEdit* edtSearch;            // up to 255 characters
  QToolButton* btnFind;            // "Найти"; its menu holds the modes
  QToolButton* btnCancel;          // "Отменить"
  QMenu* pmFind;
  QAction* miFindSearch;           // "Поиск"
  QAction* miFindFilter;           // "Фильтр"

  // The filter group last chosen; kept between openings.
  int IndexGroup = 0;

  TFindMode FindMode() const { return mode_; }
  // As the mode items do: "Поиск" also removes a text filter of the grid in use.
  // The mode is stored in the dialog's setting at once (and again when the
  // dialog is destroyed); the other live dialogs of the same setting take it too.
  void SetFindMode(TFindMode mode);

  // "Найти": in "Поиск" mode moves to the next record whose current column
  // contains the text (the box turns the highlight colour when there is none);
  // in "Фильтр" mode shows only the records of the current group whose current
  // column contains it. The focus returns to the grid.
  void Find();
  void Select() { accept(); }
  void Cancel() { reject(); }
  // As clicking item `group` of the filter menu of the grid in use.
  void ChooseFilterGroup(int group);

  // The grid that searching and filtering act on, and its data source: the
  // caller reads the chosen record from the data source's current record.
  virtual TSelectionGrid* TargetGrid() const = 0;
  TDataSource* SelectedSource() const;
  QVariant SelectedValue(const QString& field) const;

  // The extra condition of a text filter on `field` and its bound parameter:
  // the text in upper case anywhere in the field. For a numeric field every
  // character that cannot be part of a number becomes "X" first. The text is
  // never part of the SQL text, whatever it holds.
  struct TTextFilter {
    QString Condition;
    fb::TParams Params;
  };
  static TTextFilter TextFilterCondition(const QString& field, const QString& text, bool numeric);

 protected:
  // `modeSetting`: the per-user setting that keeps the mode ("1" "Поиск", "0" "Фильтр").
  TSelectionDialogBase(const QString& modeSetting, QWidget* parent);
  ~TSelectionDialogBase() override;

  // Wires a grid's signals to the dialog's commands.
  void AttachGrid(TSelectionGrid* grid);
  // Applies `group` with `extra` (and its parameters) on `grid` by the dialog's own rules.
  virtual void ApplyGroup(TSelectionGrid* grid, int group, const QString& extra, const fb::TParams& extraParams) = 0;
  void ShowFilterMenuOf(TSelectionGrid* grid);
  bool eventFilter(QObject* watched, QEvent* e) override;

  QHBoxLayout* tools_;
  QWidget* toolBar_;

 private:
  void GroupClicked(TSelectionGrid* grid, int group);
  void SearchTextChanged(const QString& text);
  void SetSearchBoxFound(bool found);
  QString modeSetting_;
  TFindMode mode_ = TFindMode::Search;
  TBookmark bookmark_ = kNoBookmark;
};
