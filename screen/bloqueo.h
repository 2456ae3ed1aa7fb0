#pragma once
// Controls that could start something else, disabled while the screen waits on a worker and
// given back their own state when the wait ends, whatever its end.
#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <utility>
#include <vector>

class TBloqueoControles {
public:
    explicit TBloqueoControles(std::initializer_list<QWidget*> Controles) {
        for (QWidget* w : Controles)
            if (w) {
                FEstados.push_back({w, w->isEnabled()});
                w->setEnabled(false);
            }
    }
    ~TBloqueoControles() {
        for (auto& [w, habilitado] : FEstados)
            if (w) w->setEnabled(habilitado);
    }
    TBloqueoControles(const TBloqueoControles&) = delete;
    TBloqueoControles& operator=(const TBloqueoControles&) = delete;

private:
    std::vector<std::pair<QPointer<QWidget>, bool>> FEstados;
};
