// The Polish dictionary through the hunspell program (packages hunspell and hunspell-pl): which
// words it knows and the lemmas it stems them to ("hunspell -s").
#pragma once

#include <string>
#include <vector>

#include "tools/wordlist/wordlist.h"

namespace wordlist {

enum class DictionaryState { Ready, NoProgram, NoDictionary, Failed };

// One analysis per word (CP1250 words without blanks), in their order. Anything but Ready leaves
// Out empty and says why in Error.
DictionaryState AnalyseWords(const std::vector<std::string>& Words, std::vector<Analysis>& Out,
                             std::string& Error);

// Every word form the Polish dictionary holds (its stems with every affix they take, as the
// dictionary's unmunch makes them; package hunspell-tools), lower-case ones only, CP1250.
DictionaryState DictionaryForms(std::vector<std::string>& Out, std::string& Error);

}  // namespace wordlist
