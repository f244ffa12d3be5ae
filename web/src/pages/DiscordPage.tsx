import { T } from '../texts';

// The Discord cards arrive with the Discord screen; the page and its navigation entry are in place.
export function DiscordPage() {
  return (
    <div className="narrow-page">
      <h1 className="page-title">{T.sidebar.navDiscord}</h1>
    </div>
  );
}
