#pragma once
// Labels that take the width of their text when it changes, as the platform's auto-sized
// labels do: a right-aligned one keeps its right edge, any other its left edge.
class QLabel;

void AutoAjustar(QLabel* Etiqueta);
