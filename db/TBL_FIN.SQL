INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (0, '0', 'Все виды', 'Все виды');
INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (1, '1', 'Деятельность, осуществляемая за счет средств соответствующего бюджета бюджетной системы Российской Федерации (бюджетная деятельность)', 'Бюджетная деятельность');
INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (2, '2', 'Приносящая доход деятельность (собственные доходы учреждения)', 'Собственные доходы');
INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (3, '3', 'Средства во временном распоряжении', 'Временное распоряжение');
INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (4, '4', 'Субсидии на выполнение государственного (муниципального) задания', 'Госзадание');
INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (5, '5', 'Субсидии на иные цели', 'Иные цели');
INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (6, '6', 'Субсидии на цели осуществления капитальных вложений', 'Капвложения');
INSERT INTO FIN (ID, CATELCODE, CATELNAME, CATELNAMESHORT) VALUES (7, '7', 'Средства по обязательному медицинскому страхованию', 'ОМС');
