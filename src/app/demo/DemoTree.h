#pragma once
// The institutions of the demo: a district's financial body over two main
// managers of budget funds (education, culture and sport) and the schools,
// kindergartens, library, museum and sports school below them, with what the
// catalogs and the figures need to know of each: the chief administrator whose
// budget codes it uses, the section and target article of its activity, its
// size and its requisites.

#include <QList>
#include <QString>

struct TDemoOrg {
  QString Code;      // 16-digit institution code
  QString Name;      // short name
  QString FullName;
  int Type = 0;      // 0 body, 1 state-run, 2 budget-funded, 3 autonomous
  int Level = 1;     // depth in the tree: 1 the superior body, 2 a main manager, 3 an institution
  QString Grbs;      // chief administrator code (3 digits) of its budget codes
  QString Section;   // section and subsection of its activity ("0702")
  QString Target;    // target article of its activity (10 characters)
  double Scale = 1;  // size: every amount of its figures is proportional to it
  QString Account;   // personal account
  QString Email;
  // Requisites.
  QString Inn, Kpp, Okpo, Oktmo, Okved;
  QString HeadPost, Head, ChiefAccountant, EconomistHead, ExecutorPost, Executor, Phone;
};

// Every institution of the demo, bodies first, then each manager's institutions
// (parents always before their subordinates).
const QList<TDemoOrg>& DemoOrganizations();
// The institution with that code, or null.
const TDemoOrg* DemoOrganization(const QString& code);
// The body directly above the institution (null for the superior body).
const TDemoOrg* DemoParent(const TDemoOrg& org);
