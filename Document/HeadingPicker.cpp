/*
 * Opens a panel with a search field over a list of the page's headings and sends the page to the
 * one picked. Opening it asks the page for its headings; the answer is parsed into HeadingRows and
 * indexed by a HeadingFilter, and from then on each change of the field refills the shown indexes
 * and tells the list model. Enter in the field and a click on a row both end in choose(), which
 * turns the row into a heading index, closes the panel and calls the page. A request number,
 * raised on opening and on closing, ties an answer to the opening that asked for it.
 */
#include "Document/HeadingPicker.h"

#include "Document/HeadingFilter.h"
#include "Render/GRefWebKit.h"
#include "Render/RenderView.h"
#include "Support/SignalConnection.h"
#include "Support/Translation.h"

#include <algorithm>
#include <string_view>

namespace orza {

// What the list shows: every heading of the page, and the indexes of those the field matches,
// in the order shown.
struct HeadingRows {
  // The level runs from 1 to 6, as parseHeadings lets no other through.
  struct Heading {
    int level = 1;
    std::string title;
  };
  std::vector<Heading> headings;
  // Each entry is a position in `headings`, not a row: with shown = {4, 1}, row 0 shows
  // headings[4]. The two therefore have to change together.
  std::vector<std::uint32_t> shown;
};

} // namespace orza

// The list model over HeadingRows: the list view asks only for the rows it shows, so a new
// filtering costs one change notice however many headings match.
G_DECLARE_FINAL_TYPE(OrzaHeadingRows, orza_heading_rows, ORZA, HEADING_ROWS, GObject)

struct _OrzaHeadingRows {
  GObject parent_instance;
  // A plain pointer, since GObject allocates the instance as zeroed C memory and runs no C++
  // constructors: init creates the rows and finalize deletes them.
  orza::HeadingRows* rows;
};

// Declared ahead because the type macro below names it before its definition.
static void orzaHeadingRowsInitModel(GListModelInterface* model);

G_DEFINE_TYPE_WITH_CODE(OrzaHeadingRows, orza_heading_rows, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, orzaHeadingRowsInitModel))

static void orza_heading_rows_init(OrzaHeadingRows* self)
{
  self->rows = new orza::HeadingRows;
}

static void orzaHeadingRowsFinalize(GObject* object)
{
  // The rows go first, while the instance is still whole; the parent's finalize has to be chained
  // to last.
  delete ORZA_HEADING_ROWS(object)->rows;
  G_OBJECT_CLASS(orza_heading_rows_parent_class)->finalize(object);
}

static void orza_heading_rows_class_init(OrzaHeadingRowsClass* type)
{
  G_OBJECT_CLASS(type)->finalize = orzaHeadingRowsFinalize;
}

static GType orzaHeadingRowsItemType(GListModel*)
{
  return GTK_TYPE_STRING_OBJECT;
}

static guint orzaHeadingRowsCount(GListModel* model)
{
  return static_cast<guint>(ORZA_HEADING_ROWS(model)->rows->shown.size());
}

static gpointer orzaHeadingRowsItem(GListModel* model, guint position)
{
  const orza::HeadingRows& rows = *ORZA_HEADING_ROWS(model)->rows;
  // GListModel asks for null past the end, which is how callers may probe for the last item.
  if (position >= rows.shown.size())
    return nullptr;
  // The caller owns the new object. It carries the title alone; onBindRow looks the heading up by
  // position to learn its level too.
  return gtk_string_object_new(rows.headings[rows.shown[position]].title.c_str());
}

static void orzaHeadingRowsInitModel(GListModelInterface* model)
{
  model->get_item_type = orzaHeadingRowsItemType;
  model->get_n_items = orzaHeadingRowsCount;
  model->get_item = orzaHeadingRowsItem;
}

namespace orza {

namespace {

// N_ marks the text for translation and leaves it as it is; _() looks the translation up where the
// text is used.
constexpr const char* kPlaceholder = N_("Go to heading");
constexpr const char* kNoHeadings = N_("No headings");
constexpr const char* kNoMatches = N_("No matching headings");
// Separators of the page's list of headings (see the page's outline).
constexpr char kField = '\x1f';
constexpr char kRecord = '\x1e';
constexpr int kWidth = 460;
constexpr int kListHeight = 360;
constexpr int kIndentPerLevel = 14;
constexpr guint kPageRows = 8;

constexpr const char* kStyle = R"CSS(
.orza-heading-picker {
  background-color: @popover_bg_color;
  color: @popover_fg_color;
  border-radius: 12px;
  padding: 6px;
  box-shadow: 0 1px 5px 1px alpha(black, 0.09), 0 2px 14px 3px alpha(black, 0.05),
    0 0 0 1px alpha(black, 0.05);
}
.orza-heading-picker listview {
  background: none;
}
.orza-heading-picker .orza-heading-empty {
  padding: 12px;
}
)CSS";

void installStyle()
{
  // The provider belongs to the display, so one serves all pickers. Without a display the flag
  // stays unset, and the next picker built tries again.
  static bool installed = false;
  GdkDisplay* display = gdk_display_get_default();
  if (installed || !display)
    return;
  installed = true;
  GRef<GtkCssProvider> provider = adoptGRef(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kStyle, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Reads records of one level digit, kField and the title, with kRecord between them. "2", kField,
// "Setup" gives level 2 and the title "Setup"; a record of another form is skipped.
std::vector<HeadingRows::Heading> parseHeadings(std::string_view list)
{
  std::vector<HeadingRows::Heading> headings;
  while (!list.empty()) {
    // Without a further separator find() gives npos, which min() turns into the rest of the list,
    // so a last record needs no kRecord after it.
    const size_t end = std::min(list.find(kRecord), list.size());
    std::string_view record = list.substr(0, end);
    // Steps over the separator as well, but not past the end after the last record; each pass
    // takes at least one character, so the loop ends.
    list.remove_prefix(std::min(end + 1, list.size()));
    const size_t field = record.find(kField);
    // A separator at 1 proves that the record holds a first character, so testing it first makes
    // record[0] valid even for empty records.
    if (field != 1 || record[0] < '1' || record[0] > '6')
      continue;
    headings.push_back({record[0] - '0', std::string(record.substr(2))});
  }
  return headings;
}

} // namespace

struct HeadingPicker::Impl {
  // Weak, so an open picker does not keep the page's view alive; each use locks it and gives up
  // when it is gone.
  std::weak_ptr<RenderView> renderView;
  GRef<GtkWidget> panel;
  // The plain widget pointers here are descendants of `panel`, whose reference keeps them alive.
  GtkWidget* entry = nullptr;
  GtkWidget* scroller = nullptr;
  GtkWidget* list = nullptr;
  GtkWidget* empty = nullptr;
  GtkSingleSelection* selection = nullptr; // the list view's
  GRef<GListModel> rows;                   // an OrzaHeadingRows
  // Null from the moment the picker opens until the page answers. Its indexes refer to `headings`
  // as they were when it was made, so both are replaced together.
  std::unique_ptr<HeadingFilter> filter;
  // The newest request for the page's headings; an older answer is dropped.
  std::uint64_t request = 0;
  // Tells a page without headings from one that has not answered yet; the label for an empty list
  // waits for it.
  bool loaded = false;
  std::function<void()> onListed;

  HeadingRows& data() const { return *ORZA_HEADING_ROWS(rows.get())->rows; }
  void refilter();
  void move(int rows);
  void scrollTo(guint row);

  static void onChanged(HeadingPicker& picker, GtkEditable*);
  static void onActivate(HeadingPicker& picker, GtkSearchEntry*);
  static void onStopSearch(HeadingPicker& picker, GtkSearchEntry*);
  static gboolean onKeyPressed(HeadingPicker& picker, GtkEventControllerKey*, guint keyval, guint,
                               GdkModifierType state);
  static void onRowActivated(HeadingPicker& picker, GtkListView*, guint position);
  static void onFocusLeft(HeadingPicker& picker, GtkEventControllerFocus*);
  static void onSetUpRow(HeadingPicker& picker, GtkSignalListItemFactory*, GObject* item);
  static void onBindRow(HeadingPicker& picker, GtkSignalListItemFactory*, GObject* item);
};

HeadingPicker::HeadingPicker() : impl_(std::make_unique<Impl>()) {}

HeadingPicker::~HeadingPicker() = default;

std::shared_ptr<HeadingPicker> HeadingPicker::create(const std::shared_ptr<RenderView>& renderView)
{
  // Building comes after the shared pointer exists, because build() takes weak_from_this(), which
  // is empty inside the constructor.
  auto picker = std::shared_ptr<HeadingPicker>(new HeadingPicker);
  picker->build(renderView);
  return picker;
}

void HeadingPicker::build(const std::shared_ptr<RenderView>& renderView)
{
  installStyle();
  Impl& d = *impl_;
  d.renderView = renderView;
  d.rows = adoptGRef(G_LIST_MODEL(g_object_new(orza_heading_rows_get_type(), nullptr)));

  d.entry = gtk_search_entry_new();
  g_object_set(d.entry, "placeholder-text", _(kPlaceholder), nullptr);
  gtk_accessible_update_property(GTK_ACCESSIBLE(d.entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 _(kPlaceholder), -1);

  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  // The selection model holds the rows, the list view the selection and the factory.
  d.selection = gtk_single_selection_new(G_LIST_MODEL(g_object_ref(d.rows.get())));
  gtk_single_selection_set_autoselect(d.selection, TRUE);
  d.list = gtk_list_view_new(GTK_SELECTION_MODEL(d.selection), factory);
  gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(d.list), TRUE);
  gtk_widget_add_css_class(d.list, "navigation-sidebar");
  gtk_accessible_update_property(GTK_ACCESSIBLE(d.list), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 _(kPlaceholder), -1);

  d.scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(d.scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // The list takes the height of its rows up to kListHeight and scrolls beyond that, so few
  // matches make a short panel.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(d.scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(d.scroller), kListHeight);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(d.scroller), d.list);

  d.empty = gtk_label_new("");
  gtk_widget_add_css_class(d.empty, "dim-label");
  gtk_widget_add_css_class(d.empty, "orza-heading-empty");
  gtk_widget_set_visible(d.empty, FALSE);

  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(panel, "orza-heading-picker");
  gtk_widget_set_size_request(panel, kWidth, -1);
  gtk_widget_set_halign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(panel, GTK_ALIGN_START);
  gtk_widget_set_margin_top(panel, 12);
  gtk_box_append(GTK_BOX(panel), d.entry);
  gtk_box_append(GTK_BOX(panel), d.scroller);
  gtk_box_append(GTK_BOX(panel), d.empty);
  gtk_widget_set_visible(panel, FALSE);
  d.panel = GRef<GtkWidget>(panel);

  std::weak_ptr<HeadingPicker> self = weak_from_this();
  connectWeak<&Impl::onSetUpRow>(GTK_SIGNAL_LIST_ITEM_FACTORY(factory), "setup", self);
  connectWeak<&Impl::onBindRow>(GTK_SIGNAL_LIST_ITEM_FACTORY(factory), "bind", self);
  // Filtered on every change at once: a filtering costs less than a frame.
  connectWeak<&Impl::onChanged>(GTK_EDITABLE(d.entry), "changed", self);
  connectWeak<&Impl::onActivate>(GTK_SEARCH_ENTRY(d.entry), "activate", self);
  connectWeak<&Impl::onStopSearch>(GTK_SEARCH_ENTRY(d.entry), "stop-search", self);
  connectWeak<&Impl::onRowActivated>(GTK_LIST_VIEW(d.list), "activate", self);
  // Up and Down move through the list while the keyboard stays in the field.
  GtkEventController* keys = gtk_event_controller_key_new();
  // In the capture phase the keys arrive here before the text widget inside the entry, which would
  // otherwise handle them first.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connectWeak<&Impl::onKeyPressed>(GTK_EVENT_CONTROLLER_KEY(keys), "key-pressed", self);
  gtk_widget_add_controller(d.entry, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  connectWeak<&Impl::onFocusLeft>(GTK_EVENT_CONTROLLER_FOCUS(focus), "leave", self);
  gtk_widget_add_controller(panel, focus);
}

GtkWidget* HeadingPicker::widget() const
{
  return impl_->panel.get();
}

GtkWidget* HeadingPicker::entry() const
{
  return impl_->entry;
}

bool HeadingPicker::isShown() const
{
  // Reads the panel's own visible flag, so it says nothing about whether the window around it is
  // on screen.
  return gtk_widget_get_visible(impl_->panel.get());
}

void HeadingPicker::show()
{
  Impl& d = *impl_;
  // Asking again while open keeps the query and the list and just returns the keyboard to the
  // field.
  if (isShown()) {
    gtk_widget_grab_focus(d.entry);
    return;
  }
  auto view = d.renderView.lock();
  if (!view)
    return;
  d.loaded = false;
  d.filter.reset();
  d.data().headings.clear();
  gtk_editable_set_text(GTK_EDITABLE(d.entry), "");
  // Called outright because clearing a field that is already empty need not signal a change. With
  // no filter it empties the rows, so none of the last opening's headings remain.
  d.refilter();
  gtk_widget_set_visible(d.panel.get(), TRUE);
  // Comes after the panel is made visible, as a hidden widget cannot take the focus.
  gtk_widget_grab_focus(d.entry);

  const std::uint64_t request = ++d.request;
  std::weak_ptr<HeadingPicker> weak = weak_from_this();
  view->call("return ORZA.headings();", nullptr, [weak, request](const std::string& list) {
    auto picker = weak.lock();
    // Opened, closed and opened again, the picker stands at request 3, so the first opening's
    // answer, numbered 1, is dropped here.
    if (!picker || picker->impl_->request != request || !picker->isShown())
      return;
    Impl& d = *picker->impl_;
    d.data().headings = parseHeadings(list);
    std::vector<std::string> titles;
    titles.reserve(d.data().headings.size());
    for (const auto& heading : d.data().headings)
      titles.push_back(heading.title);
    // Titles are passed in the order of `headings`, which is what lets the filter's results serve
    // as indexes into it.
    d.filter = std::make_unique<HeadingFilter>(titles);
    d.loaded = true;
    d.refilter();
  });
}

void HeadingPicker::close()
{
  Impl& d = *impl_;
  if (!isShown())
    return;
  // Makes an answer still on its way out of date.
  ++d.request;
  gtk_widget_set_visible(d.panel.get(), FALSE);
  // A panel that is in no window has no focus to hand over, hence the root check.
  if (auto view = d.renderView.lock(); view && gtk_widget_get_root(d.panel.get()))
    gtk_widget_grab_focus(GTK_WIDGET(view->webView()));
}

// `went` learns whether the page found the heading; without it a failure rings the bell. A row
// past the end, or a view that is gone, ends the call without running `went`.
void HeadingPicker::choose(unsigned row, std::function<void(bool)> went)
{
  Impl& d = *impl_;
  const HeadingRows& rows = d.data();
  if (row >= rows.shown.size())
    return;
  const std::uint32_t index = rows.shown[row];
  // Copied before close(), which moves the focus and so can run other handlers, leaving nothing
  // here that depends on the rows staying as they are.
  const std::string title = rows.headings[index].title;
  close();
  auto view = d.renderView.lock();
  if (!view)
    return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // Sent as a double, the type of a JavaScript number.
  g_variant_dict_insert(&arguments, "index", "d", static_cast<double>(index));
  g_variant_dict_insert(&arguments, "title", "s", title.c_str());
  GtkWidget* page = GTK_WIDGET(view->webView());
  std::weak_ptr<RenderView> weakView = view;
  view->call("return String(ORZA.goToHeading(index, title));", g_variant_dict_end(&arguments),
             [weakView, page, went = std::move(went)](const std::string& answer) {
               // The script wraps its result in String(), so the boolean arrives as text.
               const bool found = answer == "true";
               if (went)
                 went(found);
               else if (!found && weakView.lock())
                 gtk_widget_error_bell(page);
             });
}

unsigned HeadingPicker::selectedRow() const
{
  // GTK_INVALID_LIST_POSITION when no row is selected, so callers check before using it as a row.
  return gtk_single_selection_get_selected(impl_->selection);
}

std::vector<std::string> HeadingPicker::shownTitles() const
{
  const HeadingRows& rows = impl_->data();
  std::vector<std::string> titles;
  titles.reserve(rows.shown.size());
  for (std::uint32_t index : rows.shown)
    titles.push_back(rows.headings[index].title);
  return titles;
}

void HeadingPicker::setOnListed(std::function<void()> callback)
{
  impl_->onListed = std::move(callback);
}

// Brings the rows, the selection and the empty label in line with the field's text. It has to run
// after any change to `filter` or `headings`.
void HeadingPicker::Impl::refilter()
{
  HeadingRows& listed = data();
  // The old count is taken before the rows are replaced, since the notice needs both: going from
  // 12 rows to 3 is reported as 12 removed and 3 added at 0. The new rows must be in place by
  // then, because listeners read the model during the notice.
  const auto before = static_cast<guint>(listed.shown.size());
  if (filter)
    listed.shown = filter->filter(gtk_editable_get_text(GTK_EDITABLE(entry)));
  else
    listed.shown.clear();
  const auto after = static_cast<guint>(listed.shown.size());
  g_list_model_items_changed(rows.get(), 0, before, after);
  // The best match is first, so Enter picks it without a move; otherwise the selection could stay
  // at a row of the former list.
  gtk_single_selection_set_selected(selection, after ? 0 : GTK_INVALID_LIST_POSITION);
  if (after)
    scrollTo(0);
  gtk_widget_set_visible(scroller, after > 0);
  gtk_label_set_text(GTK_LABEL(empty), _(listed.headings.empty() ? kNoHeadings : kNoMatches));
  // Until the page answers, neither the list nor this label shows, so "No headings" does not flash
  // up on opening.
  gtk_widget_set_visible(empty, loaded && after == 0);
  if (onListed) {
    // Runs a copy, so a callback that calls setOnListed() does not destroy the function being run.
    auto callback = onListed;
    callback();
  }
}

void HeadingPicker::Impl::scrollTo(guint row)
{
  gtk_widget_activate_action(list, "list.scroll-to-item", "u", row);
}

void HeadingPicker::Impl::move(int by)
{
  const auto count = static_cast<int>(data().shown.size());
  if (count == 0)
    return;
  const guint selected = gtk_single_selection_get_selected(selection);
  const int from = selected == GTK_INVALID_LIST_POSITION ? 0 : static_cast<int>(selected);
  // Stops at either end without wrapping: from row 3 of 5, a page down asks for 11 and lands on 4.
  const auto row = static_cast<guint>(std::clamp(from + by, 0, count - 1));
  gtk_single_selection_set_selected(selection, row);
  scrollTo(row);
}

void HeadingPicker::Impl::onChanged(HeadingPicker& picker, GtkEditable*)
{
  picker.impl_->refilter();
}

void HeadingPicker::Impl::onActivate(HeadingPicker& picker, GtkSearchEntry*)
{
  const guint selected = picker.selectedRow();
  // Nothing is selected when no heading matches, and also while the page's answer is awaited; the
  // picker stays open.
  if (selected == GTK_INVALID_LIST_POSITION) {
    gtk_widget_error_bell(picker.impl_->entry);
    return;
  }
  picker.choose(selected);
}

void HeadingPicker::Impl::onStopSearch(HeadingPicker& picker, GtkSearchEntry*)
{
  picker.close();
}

gboolean HeadingPicker::Impl::onKeyPressed(HeadingPicker& picker, GtkEventControllerKey*,
                                           guint keyval, guint, GdkModifierType state)
{
  // With Control, Alt or Shift the key is left to the field, so its own shortcuts, such as
  // selecting text, still work. Lock keys are not in the mask and change nothing.
  if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK))
    return FALSE;
  Impl& d = *picker.impl_;
  switch (keyval) {
  case GDK_KEY_Down:
  case GDK_KEY_KP_Down:
    d.move(1);
    return TRUE;
  case GDK_KEY_Up:
  case GDK_KEY_KP_Up:
    d.move(-1);
    return TRUE;
  case GDK_KEY_Page_Down:
  case GDK_KEY_KP_Page_Down:
    d.move(static_cast<int>(kPageRows));
    return TRUE;
  case GDK_KEY_Page_Up:
  case GDK_KEY_KP_Page_Up:
    d.move(-static_cast<int>(kPageRows));
    // Cast before the minus: kPageRows is unsigned, and negating it as such would wrap to a huge
    // number.
    return TRUE;
  default:
    return FALSE;
  }
}

void HeadingPicker::Impl::onRowActivated(HeadingPicker& picker, GtkListView*, guint position)
{
  picker.choose(position);
}

// A click in the page, or anywhere else, closes the picker; the keyboard stays where it went.
void HeadingPicker::Impl::onFocusLeft(HeadingPicker& picker, GtkEventControllerFocus*)
{
  Impl& d = *picker.impl_;
  // Hiding the panel in close() can itself make the focus leave; by then there is nothing left to
  // do.
  if (!picker.isShown())
    return;
  // Does by hand what close() does apart from focusing the page, which would take the keyboard
  // from the widget just clicked.
  ++d.request;
  gtk_widget_set_visible(d.panel.get(), FALSE);
}

void HeadingPicker::Impl::onSetUpRow(HeadingPicker&, GtkSignalListItemFactory*, GObject* item)
{
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // The list does not scroll sideways, so a long title is cut with an ellipsis to fit the panel's
  // width.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_list_item_set_child(GTK_LIST_ITEM(item), label);
}

void HeadingPicker::Impl::onBindRow(HeadingPicker& picker, GtkSignalListItemFactory*, GObject* item)
{
  GtkListItem* row = GTK_LIST_ITEM(item);
  GtkWidget* label = gtk_list_item_get_child(row);
  const HeadingRows& rows = picker.impl_->data();
  const guint position = gtk_list_item_get_position(row);
  // Guards the lookup below, as the position indexes the rows as they are now.
  if (!label || position >= rows.shown.size())
    return;
  const HeadingRows::Heading& heading = rows.headings[rows.shown[position]];
  gtk_label_set_text(GTK_LABEL(label), heading.title.c_str());
  // Level 1 sits at the edge and level 3 is set in by (3 - 1) * 14 = 28 pixels.
  gtk_widget_set_margin_start(label, (heading.level - 1) * kIndentPerLevel);
  // Labels are reused for other headings while scrolling and filtering, so the class has to be
  // removed as well as added, or a deeper heading would keep the look of a level 1 one.
  if (heading.level == 1)
    gtk_widget_add_css_class(label, "heading");
  else
    gtk_widget_remove_css_class(label, "heading");
}

} // namespace orza
