#pragma once
// Shows the program's message boxes as real boxes titled "Tirvasso".
void InstallQtMessageBoxPresenter();
