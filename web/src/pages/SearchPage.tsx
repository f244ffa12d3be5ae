import { T } from '../texts';

// The list pane and the channel detail arrive with the search screen; the frame is in place.
export function SearchPage() {
  return (
    <div className="split">
      <div className="split-list">
        <h1 className="page-title">{T.sidebar.navSearch}</h1>
      </div>
      <div className="split-detail" />
    </div>
  );
}
