import { T } from '../texts';

// The allow list arrives with its screen; the page and its navigation entry are in place.
export function AllowListPage() {
  return (
    <div className="narrow-page">
      <h1 className="page-title">{T.sidebar.navAdmin}</h1>
    </div>
  );
}
