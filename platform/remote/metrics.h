#pragma once
// The process's figures for whoever watches the server: counters, gauges and latency
// histograms, each named and labelled, written in the Prometheus text format. Labels are
// fixed sets chosen by the code (method, result, cause, interface), never a client's text,
// so the number of series stays bounded.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace remote::metrics {

using TLabels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

/// Adds to a counter (created at zero on first use).
void Count(std::string_view name, TLabels labels = {}, double by = 1);
/// Moves a gauge up or down.
void Move(std::string_view name, TLabels labels, double by);
/// Records one latency in seconds in a histogram.
void Observe(std::string_view name, TLabels labels, double seconds);
/// Sets a gauge (a figure read when the text is written: sessions open, runs going on).
void Set(std::string_view name, TLabels labels, double value);

/// Every figure, in the Prometheus text exposition format (version 0.0.4).
std::string Text();

}  // namespace remote::metrics
