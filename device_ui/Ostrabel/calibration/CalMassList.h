// CalMassList: the calibrant mass lists of one mass-list file, for the tune
// panel's calibration page and the tune library's default mass list.
//
// The file: the root ZIDA_MassListConfiguration holds Configuration elements
// (attributes IonSource and IonPolarity, the pair naming the list), each
// with a MassList of mass elements (text: the m/z; attribute Used: a flag
// text copied as it stands). A file that declares a document type must
// satisfy it. The instance keeps the loaded document with its layout, every
// list as a list text ("Used<TAB>mass" lines joined by a line feed, no line
// feed after the last), a changed flag per list and an any-changed flag. A
// save first checks every line of every changed list, then replaces only the
// MassList of each changed list (as the last element of its Configuration,
// in the layout of the list it replaces) and writes the file: every other
// byte of the document stays as it was loaded.
//
// Lists are found by "source|polarity" without regard to case; a change is
// recorded under the spelling the list was first stored with (the file's
// own), so that the save finds its Configuration, which is matched by exact
// attribute values. The list members need an open file (error 91 before the
// first open and after a close). Own errors are -1 with a description. The
// class writes no trace. Used on its creator's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TOFTuneLib.h"
#include "comObject.h"
#include "shell/modStartup.h"
#include "xmlDocument.h"

class CalMassList : public ComObjectRoot, public _CalMassList {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_CalMassList>, ComInterface<IDispatch, _CalMassList>>;
    static ComModule& comModule() { return ostrabel::comModule(); }

    CalMassList();

    HRESULT GetMassListArrayFromFile(const Bstr& fileName, const Bstr& sourceType,
                                     const Bstr& polarity, SafeArray* masses) override;
    HRESULT OpenMassListFile(const Bstr& fileName) override;
    HRESULT CloseMassListFile() override;
    HRESULT SaveMassListToFile(const Bstr& fileName) override;
    HRESULT GetMassListArray(const Bstr& sourceType, const Bstr& polarity,
                             SafeArray* lines) override;
    HRESULT GetMassList(const Bstr& sourceType, const Bstr& polarity, Bstr* massList) override;
    HRESULT UpdateMassList(const Bstr& sourceType, const Bstr& polarity,
                           const Bstr& massList) override;
    HRESULT IsMassListDirty(const Bstr& sourceType, const Bstr& polarity, bool* dirty) override;
    HRESULT AnyMassListsDirty(bool* dirty) override;

    // The same members for the library's own callers; they throw VbError.
    std::vector<double> getMassListArrayFromFile(const std::string& fileName,
                                                 const std::string& sourceType,
                                                 const std::string& polarity);
    void openMassListFile(const std::string& fileName);
    void closeMassListFile();
    void saveMassListToFile(const std::string& fileName);
    std::vector<std::string> getMassListArray(const std::string& sourceType,
                                              const std::string& polarity);
    std::string getMassList(const std::string& sourceType, const std::string& polarity);
    void updateMassList(const std::string& sourceType, const std::string& polarity,
                        const std::string& massList);
    bool isMassListDirty(const std::string& sourceType, const std::string& polarity);
    bool anyMassListsDirty() const { return anyChanged_; }

  private:
    // A list under its key in the spelling first stored, with the source and
    // polarity that spelling was built from (the save writes into the
    // Configuration of exactly these).
    struct List {
        std::string key;
        std::string source;
        std::string polarity;
        std::string text;
    };
    // Changed flags by exact key, in the order the keys were first stored.
    struct ChangedFlag {
        std::string key;
        std::string source;
        std::string polarity;
        bool changed = false;
    };

    // Loads into a new document: the instance's own is not touched.
    static XmlDocument LoadMassListDocument(const std::string& fileName);
    static std::string GetMassListKey(const std::string& source, const std::string& polarity);

    void requireOpen() const;
    List* findList(const std::string& key);
    List& list(const std::string& source, const std::string& polarity); // adds an absent one
    ChangedFlag& changedFlag(const std::string& key, const std::string& source,
                             const std::string& polarity); // adds an absent one

    std::optional<XmlDocument> document_;
    std::optional<std::vector<List>> lists_;
    std::optional<std::vector<ChangedFlag>> changed_;
    bool anyChanged_ = false;
};
