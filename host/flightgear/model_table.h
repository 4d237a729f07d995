// Which FlightGear model shows a host object: a table from the plug-in's
// model names and ICAO types to model files of FlightGear's data, read
// from a text file (data/flightgear_models.csv).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace host::flightgear {

// The table's key for a model file name: no folder, no leading "_", no
// extension, in upper case.
std::string modelKey(const std::string& modelFile);

class ModelTable {
  public:
    // Rows "NAME,MODEL PATH"; blank lines and lines beginning with # are
    // skipped. A row that is not of that form is listed in `faults` (with
    // its line number) and passed over; so is a model path that climbs out
    // of the data folder.
    static ModelTable parse(const std::string& text, std::vector<std::string>& faults);

    // The model for a model file the plug-in asked for ("cvdat\_B738.cvx"
    // looks up B738), an ICAO type, or a bare name; names compare ignoring
    // case. The "*" row when none matches, else `kLastResort`.
    const std::string& modelFor(const std::string& modelFile) const;

    // Whether the name has a row of its own.
    bool has(const std::string& modelFile) const;
    std::size_t size() const { return models_.size(); }
    // Every model path the table names, "*" row included.
    std::vector<std::string> paths() const;

    static const std::string kLastResort;

  private:
    std::map<std::string, std::string> models_; // upper-case name -> path
    std::string fallback_ = kLastResort;
};

} // namespace host::flightgear
