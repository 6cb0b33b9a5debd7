// The parts of one file: where a run of a file's clusters is lost, the
// rejoining leaves the file as its longest proven parts, each an output of
// its own. Each later part (without its head) is told which earlier output
// it continues, and which pages lie lost between.
#pragma once

#include "carving/search/found_streams.h"

namespace quillfen {

// Links each record of Found without its head to the earlier part of its
// file (TFoundStreamList::LinkPart, TStreamContent::Continues): the nearest
// record before it in the list that ends cut and holds, not ended, each
// logical stream this one takes up without its first page, with a last page
// sequence number below the one this record starts it with, and the same
// codec where both know it. Links none where none fits, and none of the
// streams found inside compressed data. Found is final (the
// rejoining and the merge of streams inside compressed data are done) and
// holds descriptions; a list without them is left alone. The links' Number
// and FileName are left for the extraction to give.
void LinkParts(TFoundStreamList& Found);

}  // namespace quillfen
