#pragma once
// The question before a program update: the found version, the offer of the
// full archive (for an administrator's own request) and the list of changes.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TfrmConfirmUpdate : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmConfirmUpdate(QWidget* parent = nullptr);
  QLabel* lblConfirmUpdate;
  QCheckBox* edFullDistrib;
  QPushButton* btnOK;
  QPushButton* btnWhatsnew;
  QPushButton* btnCancel;

 private:
  void WhatsnewClick();
};

// Makes program updates ask through this window.
void InstallConfirmUpdateWindow();
