/* records.c: the in-memory hotfix record (HFFIX), its file entries (HFFILE)
   and the ordered lists behind both. */
#include "hotfix.h"

#include <string.h>

/* Supplies zeroed heap blocks, bounded string copies and doubly linked lists, and builds the
   hotfix record on top of them. A list owns its nodes, and ListFreeAll also frees the items, so
   both record lists must hold HfAlloc blocks. InitFix comes before the first use of a record;
   ResetFix empties it for the next one but does not free the record itself. */
void *HfAlloc(SIZE_T size)
{
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void HfFree(void *block)
{
  if (block != NULL)
    HeapFree(GetProcessHeap(), 0, block);
}

char *HfStrDup(const char *text)
{
  size_t length = strlen(text);
  char *copy = (char *)HfAlloc(length + 1);
  if (copy != NULL)
    memcpy(copy, text, length + 1);
  return copy;
}

/* Refuses text that does not fit instead of cutting it, and leaves the field as it was. A size of
   4 accepts "abc" but not "abcd", since the NUL needs a place. */
BOOL CopyField(char *field, size_t size, const char *text)
{
  size_t length = strlen(text);
  if (length >= size)
    return FALSE;
  memcpy(field, text, length + 1);
  return TRUE;
}

/* ---- Lists ---------------------------------------------------------------- */

void ListInit(HFLIST *list)
{
  list->First = NULL;
  list->Last = NULL;
  list->Count = 0;
}

/* When no node can be allocated the list is unchanged and the item still belongs to the caller,
   who has to free it. */
BOOL ListAppend(HFLIST *list, void *item)
{
  HFNODE *node = (HFNODE *)HfAlloc(sizeof(HFNODE));
  if (node == NULL)
    return FALSE;
  node->Next = NULL;
  node->Prev = list->Last;
  node->Item = item;
  if (list->Last != NULL)
    list->Last->Next = node;
  else
    list->First = node;
  list->Last = node;
  list->Count++;
  return TRUE;
}

HFNODE *ListFirstNode(HFLIST *list)
{
  return list->First;
}

/* The cursor moves on before the item is returned, so it points to the node after the one just
   delivered. NULL marks the end. */
void *ListNext(HFLIST *list, HFNODE **cursor)
{
  HFNODE *node = *cursor;
  (void)list;
  if (node == NULL)
    return NULL;
  *cursor = node->Next;
  return node->Item;
}

void *ListPopFirst(HFLIST *list)
{
  HFNODE *node;
  void *item;
  if (list->Count == 0 || list->First == NULL)
    return NULL;
  node = list->First;
  if (list->Count >= 2 && node->Next != NULL) {
    list->First = node->Next;
    list->First->Prev = NULL;
  } else {
    list->First = NULL;
    list->Last = NULL;
  }
  list->Count--;
  item = node->Item;
  HfFree(node);
  return item;
}

void ListFreeAll(HFLIST *list)
{
  /* Items are released as single blocks; memory that an item points to would not be freed with it. */
  while (list->Count != 0)
    HfFree(ListPopFirst(list));
  ListInit(list);
}

/* ---- Records -------------------------------------------------------------- */

void InitFix(HFFIX *fix)
{
  memset(fix, 0, sizeof(*fix));
  ListInit(&fix->Files);
  ListInit(&fix->Replaces);
  fix->FilesCursor = NULL;
  fix->ReplacesCursor = NULL;
}

void ResetFix(HFFIX *fix)
{
  /* The lists have to be emptied before InitFix clears the record, or their nodes and items would
     be lost. */
  ListFreeAll(&fix->Files);
  ListFreeAll(&fix->Replaces);
  InitFix(fix);
}

BOOL AddFile(HFFIX *fix, HFFILE *file)
{
  return ListAppend(&fix->Files, file);
}

HFFILE *FirstFile(HFFIX *fix)
{
  /* The position is kept in the record, so only one walk over its files can run at a time; a
     nested FirstFile would move the outer walk. */
  fix->FilesCursor = ListFirstNode(&fix->Files);
  return (HFFILE *)ListNext(&fix->Files, &fix->FilesCursor);
}

HFFILE *NextFile(HFFIX *fix)
{
  return (HFFILE *)ListNext(&fix->Files, &fix->FilesCursor);
}

BOOL AddReplaces(HFFIX *fix, char *name)
{
  return ListAppend(&fix->Replaces, name);
}

char *FirstReplaces(HFFIX *fix)
{
  fix->ReplacesCursor = ListFirstNode(&fix->Replaces);
  return (char *)ListNext(&fix->Replaces, &fix->ReplacesCursor);
}

char *NextReplaces(HFFIX *fix)
{
  return (char *)ListNext(&fix->Replaces, &fix->ReplacesCursor);
}

void InitFile(HFFILE *file)
{
  memset(file, 0, sizeof(*file));
}
