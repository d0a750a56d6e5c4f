// Names that the class writes into a help page and the command reads back from it: varnames,
// rows of the see-also menu, how documents are recognised, the file extensions. Plain constant
// data, free of host types and of code, so that the class (built without exceptions) and the
// command both include it and `check` and `render` cannot drift from what the class does.
#pragma once

namespace names {

// The class's name: the first word of a quorvane box's creation text.
inline constexpr char kClassName[] = "quorvane";

// Varnames of the boxes of a help page.
inline constexpr char kTopPanel[] = "quorvane_top_panel";
inline constexpr char kTopTitle[] = "quorvane_top_title";
inline constexpr char kTopDigest[] = "quorvane_top_digest";
inline constexpr char kTopDescription[] = "quorvane_top_description";
inline constexpr char kTopRef[] = "quorvane_top_ref";
inline constexpr char kTopPicture[] = "quorvane_top_picture";
inline constexpr char kTopPicturePanel[] = "quorvane_top_picture_panel";
inline constexpr char kSeeTitle[] = "quorvane_see_title";
inline constexpr char kSeePanel[] = "quorvane_see_panel";
inline constexpr char kSeeMenu[] = "quorvane_see_menu";
inline constexpr char kItmButton[] = "quorvane_global_transport";  // placed by the author
inline constexpr char kItmTitle[] = "quorvane_itm_title";
inline constexpr char kItmPanel[] = "quorvane_itm_panel";
// The varnames of the header, the see-also and the timing section (the author's button aside)
// start with these.
inline constexpr char kTopPrefix[] = "quorvane_top_";
inline constexpr char kSeePrefix[] = "quorvane_see_";
inline constexpr char kItmPrefix[] = "quorvane_itm_";

// The buttons whose text colour pulses: the reference button and the global-transport button.
inline constexpr const char* kPulseTargets[] = {kTopRef, kItmButton};

// Rows of the see-also menu that open nothing by design: the section heads and the separator.
inline constexpr char kMenuObjects[] = "(Objects:)";
inline constexpr char kMenuTutorials[] = "(Tutorials:)";
inline constexpr char kMenuVignettes[] = "(Vignettes:)";
inline constexpr char kMenuSeparator[] = "<separator>";
inline constexpr const char* kMenuHeaderRows[] = {kMenuObjects, kMenuTutorials, kMenuVignettes,
                                                  kMenuSeparator};
// A class named "-" is listed under the row text "\-", which a menu shows as a lone minus sign.
inline constexpr char kDash[] = "-";
inline constexpr char kMenuDash[] = "\\-";

// Pieces of a see-also key that make it a tutorial candidate (matched in the key lower-cased,
// ASCII letters only).
inline constexpr const char* kTutorialMarkers[] = {
    "chapter",         "lumbraappendix", "lumindex",   "lumbrabibliography",
    "lumbrawhat",      "tevindex",       "ulkaudioio", "ulk_compress",
    "ulkdigitalaudio", "ulkhowulkworks", "ulkindex",   "ulkintro",
};

// The prefix of host paths inside the resource root, and the folder of the vignettes there.
inline constexpr char kHostPathPrefix[] = "R51:";
inline constexpr char kVignetteFolder[] = "R51:/docs/vignettes/core/";

// File extensions: help patchers, other patchers, reference files, tutorial and vignette
// description files.
inline constexpr char kHelpExtension[] = ".tevhelp";
inline constexpr char kPatcherExtension[] = ".tevpat";
inline constexpr char kReferenceExtension[] = ".tevref.xml";
inline constexpr char kTutorialExtension[] = ".tevtut.xml";
inline constexpr char kVignetteExtension[] = ".tevvig.xml";

// What a chosen menu row posts when its document is nowhere on the search path, followed by the
// file's name: "could not locate NAME.tevtut.xml".
inline constexpr char kCouldNotLocate[] = "could not locate ";

}  // namespace names
