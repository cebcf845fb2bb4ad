#include "report.h"

#include <cstdio>

#include "fields.h"
#include "vibrane_version.h"

namespace eval {

namespace {

std::string printed(const char* format, double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_group(const std::vector<std::string>& columns, const Group& group) {
  std::string out = "{";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += json_string(columns[i]) + ": " + json_string(group.values[i]);
  }
  return out + "}";
}

// Text cells of a table, aligned in columns: text to the left, figures to
// the right.
class Table {
 public:
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  std::string text(std::size_t text_columns) const {
    std::vector<std::size_t> width;
    for (const auto& r : rows_) {
      if (width.size() < r.size()) width.resize(r.size(), 0);
      for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
    }
    std::string out;
    for (const auto& r : rows_) {
      std::string line;
      for (std::size_t c = 0; c < r.size(); ++c) {
        const std::string pad(width[c] - r[c].size(), ' ');
        if (c > 0) line += "  ";
        line += c < text_columns ? r[c] + pad : pad + r[c];
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    return out;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

const char* role_name(Role role) {
  switch (role) {
    case Role::normal: return "normal";
    case Role::mixed: return "mixed";
    case Role::other: break;
  }
  return "other";
}

std::string format_table(const Collection& collection, const Evaluation& evaluation, const ReportColumns& columns,
                         const Settings& settings) {
  Table table;
  std::vector<std::string> head = columns.group;
  head.push_back(columns.label);
  for (const char* h : {"buffers", "mean", "median", "min", "max"}) head.emplace_back(h);
  head.push_back("<=" + std::to_string(settings.threshold));
  head.emplace_back("AUC");
  table.row(head);
  for (const GroupResult& g : evaluation.groups) {
    if (!g.scored) continue;
    const Group& group = collection.groups()[g.group];
    for (const LabelResult& l : g.labels) {
      std::vector<std::string> cells = group.values;
      std::string label = group.labels[l.label];
      if (l.role != Role::other) label += std::string(" (") + role_name(l.role) + ")";
      cells.push_back(label);
      if (l.summary) {
        const Summary& s = *l.summary;
        cells.push_back(std::to_string(s.count));
        cells.push_back(printed("%.1f", s.mean));
        cells.push_back(printed("%.1f", s.median));
        cells.push_back(std::to_string(s.min));
        cells.push_back(std::to_string(s.max));
        cells.push_back(printed("%.1f%%", 100.0 * s.at_or_below));
      } else {
        cells.insert(cells.end(), {"0", "-", "-", "-", "-", "-"});
      }
      cells.push_back(l.auc ? printed("%.3f", *l.auc) : "-");
      table.row(std::move(cells));
    }
  }
  return table.text(columns.group.size() + 1);
}

std::string format_csv(const Collection& collection, const Evaluation& evaluation, const ReportColumns& columns,
                       const Settings& settings) {
  std::string out;
  for (const std::string& c : columns.group) {
    recording::append_csv_field(out, c);
    out += ',';
  }
  recording::append_csv_field(out, columns.label);
  out += ",role,buffers,mean,median,min,max,at_or_below_" + std::to_string(settings.threshold) + ",auc\n";
  for (const GroupResult& g : evaluation.groups) {
    if (!g.scored) continue;
    const Group& group = collection.groups()[g.group];
    for (const LabelResult& l : g.labels) {
      for (const std::string& v : group.values) {
        recording::append_csv_field(out, v);
        out += ',';
      }
      recording::append_csv_field(out, group.labels[l.label]);
      out += std::string(",") + role_name(l.role) + ",";
      if (l.summary) {
        const Summary& s = *l.summary;
        out += std::to_string(s.count) + "," + recording::format_double(s.mean) + "," +
               recording::format_double(s.median) + "," + std::to_string(s.min) + "," + std::to_string(s.max) + "," +
               recording::format_double(s.at_or_below) + ",";
      } else {
        out += "0,,,,,,";
      }
      if (l.auc) out += recording::format_double(*l.auc);
      out += '\n';
    }
  }
  return out;
}

std::string format_json(const Collection& collection, const Evaluation& evaluation, const ReportColumns& columns,
                        const Settings& settings) {
  std::string out = "{\n";
  out += "  \"version\": " + json_string(VIBRANE_VERSION) + ",\n";
  out += "  \"learn\": " + std::to_string(settings.learn) + ",\n";
  out += "  \"threshold\": " + std::to_string(settings.threshold) + ",\n";
  out += "  \"group_columns\": [";
  for (std::size_t i = 0; i < columns.group.size(); ++i) out += (i > 0 ? ", " : "") + json_string(columns.group[i]);
  out += "],\n";
  out += "  \"label_column\": " + json_string(columns.label) + ",\n";
  out += "  \"normal\": " + json_string(columns.normal) + ",\n";
  out += "  \"groups\": [";
  bool first_group = true;
  for (const GroupResult& g : evaluation.groups) {
    if (!g.scored) continue;
    const Group& group = collection.groups()[g.group];
    out += first_group ? "\n" : ",\n";
    first_group = false;
    out += "    {\"group\": " + json_group(columns.group, group) + ",\n";
    out += "     \"learnt\": {\"buffers\": " + std::to_string(settings.learn) +
           ", \"run\": " + json_string(collection.runs()[g.learnt_run]) + "},\n";
    out += "     \"labels\": [";
    for (std::size_t i = 0; i < g.labels.size(); ++i) {
      const LabelResult& l = g.labels[i];
      out += i > 0 ? ",\n" : "\n";
      out += "       {\"label\": " + json_string(group.labels[l.label]) + ", \"role\": \"" + role_name(l.role) + "\"";
      if (l.summary) {
        const Summary& s = *l.summary;
        out += ", \"buffers\": " + std::to_string(s.count) + ", \"mean\": " + recording::format_double(s.mean) +
               ", \"median\": " + recording::format_double(s.median) + ", \"min\": " + std::to_string(s.min) +
               ", \"max\": " + std::to_string(s.max) + ", \"at_or_below\": " + recording::format_double(s.at_or_below);
      } else {
        out +=
            ", \"buffers\": 0, \"mean\": null, \"median\": null, \"min\": null, \"max\": null, \"at_or_below\": null";
      }
      out += ", \"refused\": " + std::to_string(l.refused);
      out += ", \"auc\": " + (l.auc ? recording::format_double(*l.auc) : std::string("null")) + "}";
    }
    out += "\n     ]}";
  }
  out += first_group ? "],\n" : "\n  ],\n";
  out += "  \"not_scored\": [";
  bool first = true;
  for (const GroupResult& g : evaluation.groups) {
    if (g.scored) continue;
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"group\": " + json_group(columns.group, collection.groups()[g.group]) +
           ", \"normal_buffers\": " + std::to_string(g.normal_buffers) + "}";
  }
  out += first ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace eval
