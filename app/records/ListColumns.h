#pragma once
// Column widths of the records lists.
class QTableView;

// Sets a list column as wide as its widest text and its title need, kept between minimum and
// maximum pixels. Every row is looked at (a list of a hundred thousand specimens takes milliseconds):
// the texts are measured character by character, and the widest few exactly as the list draws them.
void FitColumnToContents(QTableView* list, int column, int minimum, int maximum);
